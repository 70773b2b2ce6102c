// Keeping the install record and the uninstall entry at the end of an
// install, so that the delivery can be taken off again.
#ifndef INSTALL_RECORD_KEEPING_H_
#define INSTALL_RECORD_KEEPING_H_

#include <functional>
#include <string>
#include <string_view>

#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"
#include "record/other_records.h"
#include "record/run_journal.h"

// Today's local date as YYYYMMDD.
std::string TodayText();

// Reads the record an earlier install of this delivery kept, once the run
// holds the record store: sets state.earlier, and state.Record's product
// identity. Does nothing on a platform that keeps no records.
void LoadEarlierRecord(InstallState& state, Platform& platform);

// Completes state.Record for this delivery (merging what an earlier install
// of the same delivery recorded), writes its uninstall entry, names the
// record (read from |delivery|) in |journal|, stores the registry and then the record,
// and then takes off the files of the earlier install which this one no longer ships and
// ends the journal. What fails is added to state.FailedItems. Returns false, having done
// nothing, on a platform that keeps no records (the caller then stores the registry).
// What the other deliveries hold comes from |others|, the run's one read of them.
bool KeepInstallRecord(InstallState& state, Platform& platform, RunJournal& journal,
                       const Delivery& delivery, OthersRead& others);

#endif  // INSTALL_RECORD_KEEPING_H_
