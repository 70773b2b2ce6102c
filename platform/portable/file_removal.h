// Removal of installed files that others may be able to reach: each is set
// aside in a folder of this run's own before it goes (see
// RemoveIfUnchanged), and what a killed run set aside is put back.
#ifndef PLATFORM_PORTABLE_FILE_REMOVAL_H_
#define PLATFORM_PORTABLE_FILE_REMOVAL_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/portable/scoped_fd.h"

class FileRemoval {
 public:
  FileRemoval() = default;
  FileRemoval(const FileRemoval&) = delete;
  FileRemoval& operator=(const FileRemoval&) = delete;
  // Removes the folders files were set aside in.
  ~FileRemoval();

  // Removes the regular file |name| in the open folder |dir| (|native|
  // naming it in messages), never through a link, only when it still is
  // what |expected| describes (FileSystem::RemoveFileIfUnchanged).
  bool RemoveIfUnchanged(int dir, const std::string& name, const std::string& native,
                         const FileFacts& expected, FileFacts* facts, std::string* err);
  // Lets go of the run's own folder in the open folder |dir|, if it has
  // one there: before |dir| is cleared.
  void LetGo(int dir);
  // Lets go of the run's own folder in the folder |name| in the open folder
  // |dir|, if it has one there: before that folder is removed.
  void LetGoOfFolderIn(int dir, const std::string& name);
  // Puts back what the run whose token is |token| set aside in the open
  // folder |dir|, and removes the folders and temporary copies it left.
  static void PutBack(int dir, std::string_view token);

 private:
  // The run's own folder in the open folder |dir|, made when missing.
  int AsideIn(int dir, std::string* err);
  // Removes the run's own folder in the folder |key|, if there is one.
  void Drop(std::pair<dev_t, ino_t> key);

  // A folder of this run's own in each folder removed from, by that
  // folder's device and inode.
  struct Aside {
    ScopedFd folder;  // the folder removed from
    ScopedFd aside;   // the run's own folder in it
    std::string name;
  };
  std::map<std::pair<dev_t, ino_t>, Aside> asides_;
};

#endif  // PLATFORM_PORTABLE_FILE_REMOVAL_H_
