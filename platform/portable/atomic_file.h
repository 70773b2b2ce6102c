// A file that appears at its path only when complete, replacing whatever was
// there in one step. Until Commit, its data lives in an anonymous file in the
// target's folder (O_TMPFILE), so a process killed midway leaves nothing
// behind. A file that replaces another passes through a dot-named temporary
// name for an instant (and wholly where the file system lacks anonymous
// files); SweepStale clears what a killed run left that way.
//
// Every name is made, replaced and removed relative to the folder's open
// descriptor, so a link swapped in for the folder midway is never written
// through; a link at the file's own name is replaced, never followed.
#ifndef PLATFORM_PORTABLE_ATOMIC_FILE_H_
#define PLATFORM_PORTABLE_ATOMIC_FILE_H_

#include <sys/stat.h>

#include <string>

#include "platform/portable/scoped_fd.h"

// The token in the name of every temporary file this process makes (see
// platform/scratch_names.h).
const std::string& RunToken();

// The folder that holds |path| ("." when it names none).
std::string FolderOf(const std::string& path);
// The last name of |path|.
std::string NameOf(const std::string& path);

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Discards the data unless committed.
  ~AtomicFile();

  // Starts a file that will replace |path|, whose folder is open as |dir| and
  // must stay open until Commit. |mode| is cut by the umask. Returns false,
  // with |err| set, when the file cannot be made there.
  bool Open(int dir, const std::string& path, unsigned mode, std::string* err);
  // The same, opening |path|'s folder by its name.
  bool Open(const std::string& path, unsigned mode, std::string* err);
  // The descriptor to write to.
  int fd() const { return fd_; }
  // Removes the temporary files that runs which have ended left in the open
  // folder |dir| (or the folder named |folder|) when killed midway.
  static void SweepStale(int dir);
  static void SweepStale(const std::string& folder);

  // Puts the file at its path, after flushing it to disk when |durable|.
  // Returns false, with |err| set, when that fails; the path is then as it was.
  // With |landed|, sets it to the file as it stands once it has its name
  // (st_mode 0 when what stands there then is not it, or when the file had
  // a name while it was written).
  bool Commit(bool durable, std::string* err, struct stat* landed = nullptr);
  // Before Commit: a file (or link) that the commit replaces is first kept
  // under |name| in the same folder, unless something stands there already.
  void KeepReplacedAs(std::string name) { keep_as_ = std::move(name); }
  // After Commit: whether a file (or link) stood at the path and was replaced.
  bool replaced() const { return replaced_; }

 private:
  void Discard();

  ScopedFd own_dir_;  // the folder, when Open opened it by name
  int dir_ = -1;
  std::string path_, name_;
  std::string temp_;  // the temporary name in dir_, when there is one
  std::string keep_as_;
  int fd_ = -1;
  bool replaced_ = false;
};

#endif  // PLATFORM_PORTABLE_ATOMIC_FILE_H_
