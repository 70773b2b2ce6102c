// Keeping the install record and the uninstall entry at the end of an
// install, so that the delivery can be taken off again.
#ifndef RECORD_KEEPING_H_
#define RECORD_KEEPING_H_

#include <functional>
#include <string>
#include <string_view>

#include "install/install_state.h"
#include "platform/platform.h"
#include "record/run_journal.h"

// Today's local date as YYYYMMDD.
std::string TodayText();

// Whether |record| was made in the product folder whose FolderIdentity id is
// |product_id|.
bool SameProductFolder(FileSystem& files, const InstallRecord& record,
                       std::string_view product_id);

// Whether the folder of an earlier install elsewhere is the product folder
// |product_id| again.
bool IsProductFolder(FileSystem& files, const ElsewhereFolder& earlier,
                     std::string_view product_id);

// Calls |each| with every install record in the store but |id|. Returns
// the first that cannot be read or parsed, named with the reason, and goes on
// past it; empty text when every one could be.
std::string ForEachOtherRecord(Platform& platform, std::string_view id,
                               const std::function<void(const InstallRecord&)>& each);

// Reads the record an earlier install of this delivery kept, once the run
// holds the record store: sets state.HasEarlier, state.Earlier and
// state.EarlierHere, and state.Record's product identity. Does nothing on a
// platform that keeps no records.
void LoadEarlierRecord(InstallState& state, Platform& platform);

// Completes state.Record for this delivery (merging what an earlier install
// of the same delivery recorded), writes its uninstall entry, names the
// record in |journal|, stores the registry and then the record, and then
// takes off the files of the earlier install which this one no longer ships
// and ends the journal. What fails is added to state.FailedItems. Returns
// false, having done nothing, on a platform that keeps no records (the
// caller then stores the registry).
bool KeepInstallRecord(InstallState& state, Platform& platform, RunJournal& journal);

#endif  // RECORD_KEEPING_H_
