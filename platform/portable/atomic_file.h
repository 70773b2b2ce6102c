// A file that appears at its path only when complete, replacing whatever was
// there in one step. Until Commit, its data lives in an anonymous file in the
// target's folder (O_TMPFILE), so a process killed midway leaves nothing
// behind. A file that replaces another passes through a dot-named temporary
// name for an instant (and wholly where the file system lacks anonymous
// files); SweepStale clears what a killed run left that way.
#ifndef PLATFORM_PORTABLE_ATOMIC_FILE_H_
#define PLATFORM_PORTABLE_ATOMIC_FILE_H_

#include <string>

// The folder that holds |path| ("." when it names none).
std::string FolderOf(const std::string& path);

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Discards the data unless committed.
  ~AtomicFile();

  // Starts a file that will replace |path|. Returns false, with |err| set,
  // when it cannot be made in |path|'s folder.
  bool Open(const std::string& path, unsigned mode, std::string* err);
  // The descriptor to write to.
  int fd() const { return fd_; }
  // Removes the temporary files that runs which have ended left in |folder|
  // when killed midway.
  static void SweepStale(const std::string& folder);

  // Puts the file at its path, after flushing it to disk when |durable|.
  // Returns false, with |err| set, when that fails; the path is then as it was.
  bool Commit(bool durable, std::string* err);

 private:
  void Discard();

  std::string path_;
  std::string temp_;  // the named temporary file, when there is one
  int fd_ = -1;
};

#endif  // PLATFORM_PORTABLE_ATOMIC_FILE_H_
