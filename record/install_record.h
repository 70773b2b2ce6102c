// The install record: what one delivery's install put where, so that an
// uninstall can take exactly that off again and nothing else. It is kept
// outside the product's folder and key (see platform/record_store.h).
#ifndef RECORD_INSTALL_RECORD_H_
#define RECORD_INSTALL_RECORD_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/case_fold.h"
#include "platform/file_system.h"
#include "registry/registry_outcome.h"
#include "registry/uninstall_entry.h"

struct RecordedFile {
  std::string path;  // below the product folder, "\"-joined
  std::uint64_t size = 0;
  std::string sha256;  // hex, of what was written
  // A file stood there before the install, which no other installed
  // delivery held: an uninstall leaves it.
  bool found = false;
  // How its source and the file looked when last seen holding this content
  // (CopyObserver::FileCopied); kept beside the record, not in it.
  std::string stamps = {};
};

// What an earlier install of the same delivery put into another product
// folder: the product has moved since, and a later install went to its new
// folder. Kept so that it is never forgotten silently; an uninstall removes
// it only once that folder is the product's again.
struct ElsewhereFolder {
  std::string product_folder;
  std::string product_id;  // as InstallRecord::product_id
  std::vector<std::string> folders;
  std::vector<RecordedFile> files;
};

struct InstallRecord {
  std::string id;
  std::string product_folder;
  // What the product folder really is (FolderIdentity::id); empty in records
  // of older installs, which are known by their folder's path alone.
  std::string product_id;
  // The account that owns what the install made (FileSystem::OwnAccount);
  // empty in records of older installs.
  std::string owner;
  std::string install_date;  // YYYYMMDD
  // The delivery folder the install read, where a repair started from the
  // record store finds the files again; empty in records of older installs.
  std::string source;
  // The delivery's identity: its module strings, sorted.
  std::vector<std::string> modules;
  std::vector<std::string> courses;  // course names, in manifest order
  std::vector<RecordedFile> files;
  // Folders the install made, below the product folder, parents first.
  std::vector<std::string> folders;
  std::vector<RecordedValue> values;
  // Keys the install made (a course's key, its Modules key, the installer's
  // own key), which an uninstall removes once empty. Records of the first
  // format do not say (|version| 1).
  std::vector<std::string> keys;
  int version = 2;
  // The uninstall entry's key, and the keys along its path the install made.
  std::string entry_key;
  std::vector<std::string> entry_keys_created;
  std::vector<ElsewhereFolder> elsewhere;
  // The seal the install was held to: its edition (decimal), the key that
  // signed it and the SHA-256 of its seal.txt; empty for an install from no
  // verified seal.
  std::string seal_edition, seal_key, seal_digest;
};

// The uninstall entry |record| shows, at record.entry_key.
UninstallEntry UninstallEntryOf(const InstallRecord& record);

// The form of the file path |path| under which a file system that does or
// does not fold case (FileSystem::FoldsCase) sees one file.
std::string FileNameKey(std::string_view path, bool folds_case);

// Sets |path| to |relative|, a path as a copy observer is told it (empty: the
// copy's own target), below |prefix| (empty: the top), "\"-joined; folded as
// FileNameKey folds it when |folds_case|. |path| keeps its room, for a key
// made once for each file copied.
void PathBelow(std::string_view prefix, std::string_view relative, bool folds_case,
               std::string* path);

// The form under which two recorded values are one registry value: the key
// and the name, each folded.
std::string ValueKey(const RecordedValue& value);

// The delivery id for a set of module strings: the same strings in any order
// give the same id; a different set gives another.
std::string RecordId(std::vector<std::string> module_strings);

// One line of tab-separated fields, each escaped as the record escapes them,
// added to |out| with its end; and the fields of one such line (without its
// end) back, false for a line that is not escaped so.
void AddFieldsLine(std::initializer_list<std::string_view> fields, std::string* out);
bool ParseFieldsLine(std::string_view line, std::vector<std::string>* fields);

// The record as text, and back. ParseRecord returns false, with |err| set,
// for a text that is not a whole record: a record ends with a line that
// counts the lines before it, so one cut short at a line's end is damaged
// too.
std::string FormatRecord(const InstallRecord& record);
bool ParseRecord(std::string_view text, InstallRecord* record, std::string* err);

class RunJournal;
enum class Before : char;

// Adds what copies below |prefix| write to a record: set the prefix (the
// target's path below the product folder), then copy. With a journal, every
// name a copy is about to write goes into it first.
class RecordingObserver : public CopyObserver {
 public:
  explicit RecordingObserver(InstallRecord& record, RunJournal* journal = nullptr,
                             bool folds_case = false)
      : record_(record), journal_(journal), folds_case_(folds_case) {}
  void SetPrefix(std::string_view prefix) { prefix_ = prefix; }
  // The files an earlier install of the same delivery wrote into this
  // product folder: a copy leaves one in place that still holds what was
  // written, when the delivery's file holds it too. Their paths are viewed,
  // not copied: |files| stays as it is while copies are told to this.
  void KnowEarlier(const std::vector<RecordedFile>& files, bool folds_case);
  bool Known(std::string_view relative, KnownContent* known) override;
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view stamps) override;
  void FolderCreated(std::string_view relative) override;
  bool WillWrite(std::string_view relative,
                 std::span<const PlannedEntry> entries) override;
  // Writes into the journal that the run is about to write |path| (below
  // the product folder), where |existed| tells whether something stood.
  // Returns false when the journal could not be kept up: |path| must then not
  // be written, since a killed run could not be undone.
  bool Announce(std::string_view path, bool folder, bool existed);
  // Why the journal could not be kept up (empty: it was, or there is none).
  std::string JournalFailure() const;
  bool journaling() const { return journal_ != nullptr; }
  // Asked, before the journal names it, to move out of the way what stands
  // at a path (below the product folder) that the copy is about to write as
  // the other kind, folder (true) or file; answers whether it did.
  void SetClearer(std::function<bool(const std::string&, bool)> clear) {
    clear_ = std::move(clear);
  }
  // Whether what stood at |path| (below the product folder) before a copy
  // was the delivery's own: recorded by its earlier install (KnowEarlier),
  // or made by this run where nothing stood.
  bool OwnBefore(std::string_view path) const;
  // Files the copies wrote over something that stood there, in order.
  const std::vector<std::string>& replaced() const { return replaced_; }
  // Files, bytes and files found in place since the last call; the
  // counters restart.
  std::uint64_t TakeFiles();
  std::uint64_t TakeBytes();
  std::uint64_t TakeUnchanged();

 private:
  std::string Join(std::string_view relative) const;

  InstallRecord& record_;
  std::function<bool(const std::string&, bool)> clear_;
  RunJournal* journal_;
  std::string prefix_;
  std::vector<std::string> replaced_;
  std::unordered_set<std::string> made_;  // by FileNameKey: announced where nothing stood
  Before BeforeOf(const std::string& path, bool existed);
  // By FileNameKey: the earlier paths themselves, or folded copies of them
  // kept in |folded_|.
  std::unordered_map<std::string_view, const RecordedFile*> earlier_;
  std::vector<std::string> folded_;
  bool folds_case_ = false;
  std::uint64_t files_ = 0, bytes_ = 0, unchanged_ = 0;
};

#endif  // RECORD_INSTALL_RECORD_H_
