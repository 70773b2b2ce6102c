#include "record/other_records.h"

namespace {

bool SameFolder(FileSystem& files, const std::string& folder, const std::string& id,
                std::string_view product_id) {
  if (product_id.empty()) return false;
  if (!id.empty()) return id == product_id;
  // An older record knows its folder by path alone: where that path leads now.
  FolderIdentity then;
  std::string err;
  return files.IdentifyFolder(folder, &then, &err) && then.id == product_id;
}

}  // namespace

bool SameProductFolder(FileSystem& files, const InstallRecord& record,
                       std::string_view product_id) {
  return SameFolder(files, record.product_folder, record.product_id, product_id);
}

bool IsProductFolder(FileSystem& files, const ElsewhereFolder& earlier,
                     std::string_view product_id) {
  return SameFolder(files, earlier.product_folder, earlier.product_id, product_id);
}

std::string ForEachOtherRecord(Platform& platform, std::string_view id,
                               const std::function<void(const InstallRecord&)>& each) {
  std::string unreadable;
  for (const std::string& other : platform.records.Ids()) {
    if (other == id) continue;
    std::string text, err;
    InstallRecord record;
    if (!platform.records.Load(other, &text, nullptr, &err) ||
        !ParseRecord(text, &record, &err)) {
      if (unreadable.empty()) unreadable = "install record " + other + " (" + err + ")";
      continue;
    }
    each(record);
  }
  return unreadable;
}
