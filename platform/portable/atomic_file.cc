#include "platform/portable/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// A dot name and a suffix that no document or content name has, with the
// writer's process id so that a later run can tell what a dead one left.
constexpr std::string_view kPrefix = ".module-setup-";

std::string TemporaryPrefix(const std::string& path) {
  return FolderOf(path) + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-";
}

void SyncFolder(const std::string& path) {
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool AtomicFile::Open(const std::string& path, unsigned mode, std::string* err) {
  Discard();
  path_ = path;
  const std::string folder = FolderOf(path);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *err = Errno("cannot create a file in", folder);
    return false;
  }
  temp_ = TemporaryPrefix(path) + "XXXXXX.part";
  fd_ = ::mkostemps(temp_.data(), 5, O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    *err = Errno("cannot create a file in", folder);
    return false;
  }
  ::fchmod(fd_, mode);
  return true;
}

bool AtomicFile::Commit(bool durable, std::string* err) {
  if (durable && ::fsync(fd_) != 0) {
    *err = Errno("cannot write", path_);
    return false;
  }
  if (temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A new file gets its name in one step.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      const bool closed = ::close(fd_) == 0;
      fd_ = -1;
      if (!closed) {
        *err = Errno("cannot write", path_);
        return false;
      }
      if (durable) SyncFolder(path_);
      return true;
    }
    // One that replaces a file gets a temporary name first, then replaces
    // the target in one rename.
    static std::atomic<unsigned> counter{0};
    const std::string link = TemporaryPrefix(path_) + std::to_string(counter++) + ".part";
    if (errno != EEXIST || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(),
                                    AT_SYMLINK_FOLLOW) != 0) {
      *err = Errno("cannot write", path_);
      return false;
    }
    temp_ = link;
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    *err = Errno("cannot write", path_);
    return false;
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    *err = Errno("cannot replace", path_);
    return false;
  }
  temp_.clear();
  if (durable) SyncFolder(path_);
  return true;
}

void AtomicFile::SweepStale(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kPrefix) || !name.ends_with(".part")) continue;
    // The writer's process id follows the prefix; a file of a live process
    // is that process's work in progress.
    const long pid = std::strtol(name.data() + kPrefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      stale.emplace_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
}
