// The records of the other installed deliveries, and which product folder a
// record was made in.
#ifndef RECORD_OTHER_RECORDS_H_
#define RECORD_OTHER_RECORDS_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "record/install_record.h"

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

#endif  // RECORD_OTHER_RECORDS_H_
