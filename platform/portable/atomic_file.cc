#include "platform/portable/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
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
  const std::string folder = Folder(path);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *err = Errno("cannot create a file in", folder);
    return false;
  }
  // A dot name and a suffix that no document or content name has.
  temp_ = folder + "/.module-setup-XXXXXX.part";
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
    // An anonymous file gets a name beside its target, which then replaces
    // the target in one rename.
    static std::atomic<unsigned> counter{0};
    const std::string link = Folder(path_) + "/.module-setup-" +
                             std::to_string(::getpid()) + "-" +
                             std::to_string(counter++) + ".part";
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) !=
        0) {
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
  if (durable) {
    const int dir = ::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}
