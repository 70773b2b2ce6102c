// The stamps kept beside an install record: for each file the record lists,
// how its source and the installed file looked when both were last seen
// holding what the record says. A later install of the same delivery leaves
// a file whose source and copy still look so without reading either.
//
// They are a cache: a stamps text that does not belong to the very record
// text it is read with is ignored, and then every file is read again.
#ifndef RECORD_STAMPS_H_
#define RECORD_STAMPS_H_

#include <string>
#include <string_view>

#include "record/install_record.h"

// The stamps of |record|'s files, tied to |record_text|, its formatted text.
std::string FormatStamps(const InstallRecord& record, std::string_view record_text);

// Sets the stamps of |record|'s files from |text| when it was made for
// |record_text|, which |record| was parsed from; returns false, and sets
// none, otherwise.
bool ApplyStamps(std::string_view text, std::string_view record_text,
                 InstallRecord* record);

#endif  // RECORD_STAMPS_H_
