#include "platform/portable/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/scratch_names.h"

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// A dot name that starts with the run's token: the writer's process id,
// so that a later run can tell what a dead one left in the installer's own
// folders, and a random part, so that below the product folder a run clears
// only the names its journal gives.
constexpr std::string_view kPrefix = ".module-setup-";

std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  return ScratchPrefix(RunToken()) + std::to_string(counter++) + ".part";
}

}  // namespace

const std::string& RunToken() {
  static const std::string token = NewRunToken(static_cast<unsigned long>(::getpid()));
  return token;
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
}

bool AtomicFile::Open(const std::string& path, unsigned mode, std::string* err) {
  own_dir_ = ScopedFd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own_dir_.valid()) {
    *err = Errno("cannot create a file in", FolderOf(path));
    return false;
  }
  return Open(own_dir_.get(), path, mode, err);
}

bool AtomicFile::Open(int dir, const std::string& path, unsigned mode, std::string* err) {
  Discard();
  dir_ = dir;
  path_ = path;
  name_ = NameOf(path);
  // Read and write: the install record hashes what landed, from this file.
  fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *err = Errno("cannot create a file in", FolderOf(path));
    return false;
  }
  // No anonymous files here: a fresh dot name, never one that exists (a
  // link planted under a guessed name is not opened).
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName();
    fd_ = ::openat(dir_, temp_.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    *err = Errno("cannot create a file in", FolderOf(path));
    return false;
  }
  return true;
}

bool AtomicFile::Commit(bool durable, std::string* err, struct stat* landed) {
  // The file is looked at once it has its name, as naming it changes its
  // times; after a rename only through the name, and it counts only when it
  // is the very file written.
  struct stat written {};
  if (landed) landed->st_mode = 0;
  // A file that had a name while it was written (where the file system
  // makes no anonymous files) may hold more than this process wrote: it is
  // not told.
  if (!temp_.empty()) landed = nullptr;
  const auto look = [&] {
    if (landed && written.st_mode != 0 &&
        ::fstatat(dir_, name_.c_str(), landed, AT_SYMLINK_NOFOLLOW) == 0 &&
        (landed->st_dev != written.st_dev || landed->st_ino != written.st_ino)) {
      landed->st_mode = 0;
    }
  };
  if (durable && ::fsync(fd_) != 0) {
    *err = Errno("cannot write", path_);
    return false;
  }
  if (temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A new file gets its name in one step.
    if (::linkat(AT_FDCWD, self.c_str(), dir_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (landed && ::fstat(fd_, landed) != 0) landed->st_mode = 0;
      const bool closed = ::close(fd_) == 0;
      fd_ = -1;
      if (!closed) {
        *err = Errno("cannot write", path_);
        return false;
      }
      if (durable) ::fsync(dir_);
      return true;
    }
    // One that replaces a file (or a link) gets a temporary name first,
    // then replaces the target in one rename.
    // Taken before the name is made: making the first one reads the system's
    // random source, which may set errno.
    replaced_ = errno == EEXIST;
    const int code = errno;
    const std::string link = TemporaryName();
    errno = code;
    if (!replaced_ ||
        ::linkat(AT_FDCWD, self.c_str(), dir_, link.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      *err = Errno("cannot write", path_);
      return false;
    }
    temp_ = link;
  }
  if (landed && ::fstat(fd_, &written) != 0) written.st_mode = 0;
  if (::close(fd_) != 0) {
    fd_ = -1;
    *err = Errno("cannot write", path_);
    return false;
  }
  fd_ = -1;
  // Without anonymous files the name is taken without replacing first, so
  // that a file found there is told from one made.
  if (!replaced_ &&
      ::renameat2(dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) == 0) {
    temp_.clear();
    look();
    if (durable) ::fsync(dir_);
    return true;
  }
  if (!replaced_ && errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
    *err = Errno("cannot write", path_);
    return false;
  }
  if (!replaced_) {
    struct stat st;
    replaced_ = ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // What is replaced is first kept under a second name, when asked: a
  // user's file, or another delivery's, comes back from there. A name kept
  // already stays as it is: it holds what stood there first.
  struct stat there {};
  bool kept = false;
  if (replaced_ && !keep_as_.empty() &&
      ::fstatat(dir_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISREG(there.st_mode) || S_ISLNK(there.st_mode))) {
    kept = ::linkat(dir_, name_.c_str(), dir_, keep_as_.c_str(), 0) == 0;
    if (!kept && errno != EEXIST) {
      *err = Errno("cannot keep what stands at", path_);
      return false;
    }
  }
  if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
    const int code = errno;
    // Nothing was replaced: the second name it was kept under goes.
    if (kept) ::unlinkat(dir_, keep_as_.c_str(), 0);
    errno = code;
    *err = Errno("cannot replace", path_);
    return false;
  }
  temp_.clear();
  look();
  if (durable) ::fsync(dir_);
  return true;
}

void AtomicFile::SweepStale(const std::string& folder) {
  ScopedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) SweepStale(dir.get());
}

void AtomicFile::SweepStale(int dir) {
  // The listing gets a descriptor of its own; removals go through |dir|,
  // and unlinkat removes a link itself, never what it points to.
  DIR* listing = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kPrefix) || !name.ends_with(".part")) continue;
    // The writer's process id follows the prefix; a file of a live process
    // is that process's work in progress.
    const long pid = std::strtol(name.data() + kPrefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      stale.emplace_back(name);
    }
  }
  ::closedir(listing);
  for (const std::string& name : stale) ::unlinkat(dir, name.c_str(), 0);
}
