// Whether an install record may be acted on. A record is input: it lies in a
// folder outside the product, and an uninstall deletes what it names, so
// every line is held to what an install of its delivery can have written
// before any of them is trusted.
#ifndef RECORD_TRUST_H_
#define RECORD_TRUST_H_

#include <string>
#include <string_view>

#include "record/install_record.h"

// Returns true when |record| is the record |id| and names only what an
// install of its delivery writes: files and folders below its product
// folder; the values ModuleString and RepNum of a course's Modules key below
// the product's key; InstallFolder of the installer's own key; keys below
// the product's key and the installer's own key; and its own uninstall
// entry, with keys along that entry's path. Otherwise returns
// false with |why| naming the first line that reaches elsewhere.
bool RecordStaysInItsPlace(const InstallRecord& record, std::string_view id,
                           std::string* why);

#endif  // RECORD_TRUST_H_
