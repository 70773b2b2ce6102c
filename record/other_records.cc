/*
 * Finds out what the other deliveries' records lay claim to, so that a run can tell which files,
 * folders, values and keys are not its own alone. ForEachOtherRecord loads and parses the records,
 * SameFolder decides whether a file list belongs to the current product folder, and ReadOthers
 * builds lookup tables from the result. Those tables point into the stored records, so the records
 * must outlive them and stay in place.
 */
#include "record/other_records.h"

#include <utility>

#include "record/while_answering.h"

namespace {

bool SameFolder(FileSystem& files, const std::string& folder, const std::string& id,
                std::string_view product_id) {
  // An unknown current folder matches nothing.
  if (product_id.empty()) return false;
  // A recorded id settles it without the path, so a folder that was renamed but kept its id still
  // matches.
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
                               const std::function<void(InstallRecord&)>& each) {
  // Names only the first record that failed, though the loop goes on to the rest. When it is not
  // empty, absence from what was gathered does not prove that no other delivery holds a thing.
  std::string unreadable;
  for (const std::string& other : platform.records.Ids()) {
    if (other == id) continue;
    std::string text, err;
    InstallRecord record;
    bool parsed = false;
    // No missing flag is asked for: a listed record that cannot be loaded because it has gone
    // meanwhile is reported like a damaged one.
    if (platform.records.Load(other, &text, nullptr, &err)) {
      // |parsed| is set inside the callback and read right after, so the callback must have
      // finished when WhileAnswering returns.
      WhileAnswering(platform.window, [&] { parsed = ParseRecord(text, &record, &err); });
    }
    if (!parsed) {
      if (unreadable.empty()) unreadable = "install record " + other + " (" + err + ")";
      continue;
    }
    // The record is a local of this pass, so the callback may move from it but must not keep a
    // reference to it.
    each(record);
  }
  return unreadable;
}

OthersHold ReadOthers(Platform& platform, std::string_view id,
                      std::string_view product_id) {
  OthersHold others;
  const bool folds_case = platform.files.FoldsCase();
  others.unreadable = ForEachOtherRecord(platform, id, [&](InstallRecord& read) {
    // The pointers taken below refer to this stored element, not to |read|; adding later records
    // must not relocate it.
    const InstallRecord& record = others.records.emplace_back(std::move(read));
    // Which of its file lists lie in this product folder is asked of the
    // file system here; the lists are taken apart while the window answers.
    std::vector<
        std::pair<const std::vector<RecordedFile>*, const std::vector<std::string>*>>
        here;
    if (SameProductFolder(platform.files, record, product_id)) {
      here.emplace_back(&record.files, &record.folders);
    }
    for (const ElsewhereFolder& e : record.elsewhere) {
      if (IsProductFolder(platform.files, e, product_id))
        here.emplace_back(&e.files, &e.folders);
    }
    WhileAnswering(platform.window, [&] {
      for (const auto& [files, folders] : here) {
        for (const RecordedFile& f : *files) {
          // Each key holds a list, because several deliveries may have recorded the same file.
          others.files[FileNameKey(f.path, folds_case)].push_back({record.id, &f});
        }
        for (const std::string& f : *folders)
          others.folders.insert(FileNameKey(f, folds_case));
      }
      // Values and keys are taken from every record read, whichever product folder it names; only
      // the file lists are filtered by folder.
      for (const RecordedValue& v : record.values)
        others.values[ValueKey(v)].push_back(&v);
      for (const std::string& k : record.keys) others.keys.emplace(FoldedName(k), k);
    });
  });
  return others;
}

const OthersHold& OthersRead::Hold() {
  // Read on the first call and kept, so records stored later are not seen; ours_ must have its id
  // and product_id by then.
  if (!hold_) hold_.emplace(ReadOthers(platform_, ours_.id, ours_.product_id));
  return *hold_;
}
