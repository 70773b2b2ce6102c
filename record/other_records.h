// The records of the other installed deliveries, and which product folder a
// record was made in.
#ifndef RECORD_OTHER_RECORDS_H_
#define RECORD_OTHER_RECORDS_H_

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Calls |each| with every install record in the store but |id|, parsed while
// the window answers; |each| may move it away. Returns the first that cannot
// be read or parsed, named with the reason, and goes on past it; empty text
// when every one could be.
std::string ForEachOtherRecord(Platform& platform, std::string_view id,
                               const std::function<void(InstallRecord&)>& each);

// A file that another installed delivery's record holds in the product folder.
struct HeldFile {
  std::string_view id;  // of that record
  const RecordedFile* file = nullptr;
};

// What the other installed deliveries' records hold, which a run on one
// delivery must leave theirs. In the product folder: the files and folders of
// each one's install there, and of an earlier install into a folder that is
// the product's again (a record of another folder holds nothing here). In
// the registry: every value and made key, wherever the product lies. Each
// list names its holders in the store's order.
struct OthersHold {
  OthersHold() = default;
  OthersHold(OthersHold&&) = default;
  OthersHold& operator=(OthersHold&&) = default;
  OthersHold(const OthersHold&) = delete;  // the lists point into |records|
  OthersHold& operator=(const OthersHold&) = delete;

  std::deque<InstallRecord> records;                                // each one read
  std::map<std::string, std::vector<HeldFile>> files;               // by FileNameKey
  std::set<std::string> folders;                                    // FileNameKeys
  std::map<std::string, std::vector<const RecordedValue*>> values;  // by ValueKey
  std::map<std::string, std::string> keys;  // FoldedName -> as the first made it
  // The first record that cannot be read, named with the reason; empty when
  // every one could be. It might hold anything.
  std::string unreadable;

  // The holders of the file |key| (a FileNameKey); none when no other
  // delivery holds it.
  std::span<const HeldFile> FileHolders(const std::string& key) const {
    const auto it = files.find(key);
    return it == files.end() ? std::span<const HeldFile>() : it->second;
  }
};

// Reads every record in the store but |id|, for the product folder whose
// FolderIdentity id is |product_id|. Tens of thousands of files are taken
// apart while the window answers.
OthersHold ReadOthers(Platform& platform, std::string_view id,
                      std::string_view product_id);

// The other records as one run reads them: once, at the first step that
// needs them, for every later step too. The run holds the record store
// meanwhile, so no other run changes them.
class OthersRead {
 public:
  // |ours| is the record the run makes: its id and product identity are
  // taken at the first read.
  OthersRead(Platform& platform, const InstallRecord& ours)
      : platform_(platform), ours_(ours) {}
  OthersRead(const OthersRead&) = delete;
  OthersRead& operator=(const OthersRead&) = delete;

  // What the other records hold, read (ReadOthers) on the first call.
  const OthersHold& Hold();

 private:
  Platform& platform_;
  const InstallRecord& ours_;
  std::optional<OthersHold> hold_;
};

#endif  // RECORD_OTHER_RECORDS_H_
