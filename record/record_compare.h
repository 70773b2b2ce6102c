// Comparing an installed delivery with its install record: the one
// comparison that verify reports and repair acts on.
#ifndef RECORD_COMPARE_H_
#define RECORD_COMPARE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "record/install_record.h"

enum class ItemKind { kFile, kFolder, kValue };

enum class ItemState {
  kMissing,     // nothing stands there
  kChanged,     // something else stands there, or other content
  kUnreadable,  // something stands there that cannot be read now
};

// One recorded item that is not as installed.
struct ItemDifference {
  ItemKind kind = ItemKind::kFile;
  ItemState state = ItemState::kMissing;
  // A file or folder: its path below the product folder; a value: its key
  // below HKEY_LOCAL_MACHINE, "\", its name.
  std::string name;
  std::string detail;     // what was found, for people
  std::size_t index = 0;  // into the record's files, folders or values
};

struct Comparison {
  // Files, then folders, then values, each sorted by name.
  std::vector<ItemDifference> differences;
  std::size_t files = 0, folders = 0, values = 0;  // checked
  std::uint64_t bytes = 0;                         // recorded size of the files
};

// Told how far a comparison has come: |done| of |total| files.
using CompareProgress = std::function<void(std::size_t done, std::size_t total)>;

// Compares every file, folder and value |record| (of the product folder
// |product_folder|, whose FolderIdentity id is |product_id|) holds with what
// is there now, writing nothing: a file by its size first, then its
// SHA-256, reading it once; a folder by its being one; a value by its text.
// A file or value that another installed delivery's record holds as it is
// now (ReadOthers) counts as intact: that delivery's install put it there
// last.
Comparison CompareWithRecord(Platform& platform, const InstallRecord& record,
                             std::string_view product_folder, std::string_view product_id,
                             const CompareProgress& progress);

#endif  // RECORD_COMPARE_H_
