// The record-store port on a folder of POSIX files: one folder per record,
// holding record.txt, the delivery's info.txt and a copy of the program.
#ifndef PLATFORM_PORTABLE_FOLDER_RECORD_STORE_H_
#define PLATFORM_PORTABLE_FOLDER_RECORD_STORE_H_

#include <string>

#include "platform/portable/scoped_fd.h"
#include "platform/record_store.h"

class FolderRecordStore : public RecordStore {
 public:
  // Records live in |root| (made when missing, inside an existing folder).
  // |program| is the running program, copied with each record; |hive| is
  // the hive file the uninstall commands name; manifests are copied only
  // from inside |delivery|.
  FolderRecordStore(std::string root, std::string program, std::string hive,
                    std::string delivery);

  bool Save(std::string_view id, std::string_view text, std::string_view manifest,
            std::string* err) override;
  LockState TryLock(std::string* err) override;
  void Unlock() override;
  bool Load(std::string_view id, std::string* text, bool* missing,
            std::string* err) override;
  bool SaveStamps(std::string_view id, std::string_view text, std::string* err) override;
  bool LoadStamps(std::string_view id, std::string* text) override;
  bool StartJournal(std::string_view text, std::string* err) override;
  bool AddToJournal(std::string_view text, bool durable, std::string* err) override;
  bool ResumeJournal(std::size_t keep, std::string* err) override;
  bool LoadJournal(std::string* text, std::string* err) override;
  bool EndJournal(std::string* err) override;
  std::vector<std::string> Ids() override;
  bool Remove(std::string_view id, std::string* err) override;
  std::string Command(std::string_view id, EntryCommand run) override;

 private:
  // Opens the store's folder, making it (and checking it) when |make|.
  ScopedFd OpenRoot(bool make, std::string* err);

  std::string root_, program_, hive_, delivery_;
  ScopedFd lock_;     // the lock file, while this process holds the run lock
  ScopedFd journal_;  // the journal, from StartJournal to EndJournal
};

// |text| as one word for sh: in single quotes, each quote inside as '\''.
std::string ShellQuoted(std::string_view text);

// The record folder that belongs to the hive file |hive|.
std::string RecordFolderFor(const std::string& hive);

#endif  // PLATFORM_PORTABLE_FOLDER_RECORD_STORE_H_
