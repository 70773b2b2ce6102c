/*
 * Opens folders and source files by descriptor, so that what was checked is also what gets opened.
 * A destination folder is reached one name at a time, each opened relative to the one before;
 * making a folder is one such step with a mkdirat in front. A source is first held by an O_PATH
 * descriptor, its real place and type are read from that, and only then is it reopened for reading
 * through /proc/self/fd, so /proc must be mounted. Nothing is kept between calls.
 */
#include "platform/portable/bounded_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/copy_failure_text.h"

namespace {

// The code is a parameter because a caller may make another system call, which can overwrite
// errno, before the text is built.
std::string Errno(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Reading this link gives the path of the open file; opening it gives a new descriptor for that
// same file, even if its name has since been given to another.
std::string Self(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Why the folder |name| in |dir| could not be opened without following links.
std::string FolderError(int dir, const std::string& name, const std::string& path,
                        int error) {
  struct stat st;
  // Only chooses the message: the open has already refused, but its error code can be the same for
  // a link as for a plain file.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return path + " is a link; not followed";
  }
  return Errno("cannot open folder", path, error);
}

ScopedFd OpenChildFolder(int dir, const std::string& name, const std::string& path,
                         std::string* err) {
  ScopedFd fd(
      ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) *err = FolderError(dir, name, path, errno);
  return fd;
}

// Whether |path| is |root| or lies below it.
bool IsBelow(const std::string& root, const std::string& path) {
  // "/" already ends in the separator, so the test below would look for a second one: in "/usr" it
  // would find 'u' at index 1.
  if (root == "/") return path.starts_with('/');
  // With root "/opt/app", "/opt/app/x" passes and "/opt/apple" does not, as its character 8 is
  // 'l'. This compares text only and does not resolve "..".
  return path.starts_with(root) &&
         (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string text(real);
  std::free(real);
  return text;
}

ScopedFd OpenFolderBelow(const std::string& root, const std::string& folder,
                         std::string* err) {
  if (!IsBelow(root, folder)) {
    *err = folder + " lies outside the product folder";
    return ScopedFd();
  }
  ScopedFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) {
    *err = Errno("cannot open folder", root, errno);
    return current;
  }
  // For root "/opt/app" and folder "/opt/app/a/b", names start at 9 and 11. When both are equal, 9
  // is past the end and the root itself is returned.
  std::size_t pos = root == "/" ? 1 : root.size() + 1;
  while (pos < folder.size()) {
    std::size_t end = folder.find('/', pos);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(pos, end - pos);
    // "/opt/app/../etc" passes IsBelow, so the climb is stopped here.
    if (name == "..") {
      *err = folder + " lies outside the product folder";
      return ScopedFd();
    }
    // Doubled or trailing slashes give empty names.
    if (!name.empty() && name != ".") {
      ScopedFd next = OpenChildFolder(current.get(), name, folder.substr(0, end), err);
      if (!next.valid()) return next;
      current = std::move(next);
    }
    pos = end + 1;
  }
  return current;
}

ScopedFd MakeFolderAt(int dir, const std::string& name, const std::string& path,
                      std::string* err, bool* created) {
  const bool made = ::mkdirat(dir, name.c_str(), 0777) == 0;
  // An existing name may be a file or a link; the open below refuses both.
  if (!made && errno != EEXIST) {
    *err = Errno("cannot create folder", path, errno);
    return ScopedFd();
  }
  if (created) *created = made;
  return OpenChildFolder(dir, name, path, err);
}

bool ResolvesInside(int dir, const std::string& name, const std::string& real_root) {
  const ScopedFd named(::openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
  if (!named.valid()) return false;
  char real[PATH_MAX];
  const ssize_t n = ::readlink(Self(named.get()).c_str(), real, sizeof real - 1);
  return n > 0 && IsBelow(real_root, std::string(real, static_cast<std::size_t>(n)));
}

ScopedFd OpenSourceAt(int dir, const std::string& name, const std::string& path,
                      const std::string& real_root, bool* is_folder, std::string* err,
                      CopyFailure* kind) {
  CopyFailure ignored;
  if (!kind) kind = &ignored;
  *kind = CopyFailure::kOther;
  // A descriptor that only names the file: opening it does nothing to a
  // FIFO or a device.
  ScopedFd named(::openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
  if (!named.valid()) {
    const int error = errno;
    // A name that is there, but leads to nothing, is a dangling link.
    struct stat link;
    // The open above followed links, this look does not.
    if (error == ENOENT && ::fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0)
      *kind = CopyFailure::kLinkDangling;
    *err = Errno("cannot open", path, error);
    return named;
  }
  if (!real_root.empty()) {
    char real[PATH_MAX];
    const ssize_t n = ::readlink(Self(named.get()).c_str(), real, sizeof real - 1);
    if (n <= 0 || !IsBelow(real_root, std::string(real, static_cast<std::size_t>(n)))) {
      *kind = CopyFailure::kLinkOutside;
      *err = CopyFailureText(*kind, path);
      return ScopedFd();
    }
  }
  struct stat st;
  // Asks the held descriptor, so the type belongs to the file whose place was checked.
  if (::fstat(named.get(), &st) != 0) {
    *err = Errno("cannot open", path, errno);
    return ScopedFd();
  }
  *is_folder = S_ISDIR(st.st_mode);
  if (!*is_folder && !S_ISREG(st.st_mode)) {
    *kind = CopyFailure::kSpecialFile;
    *err = CopyFailureText(*kind, path);
    return ScopedFd();
  }
  // O_NONBLOCK: whoever owns a delivery file could hold a lease on it, and a
  // plain open would then wait for the lease to be given up.
  ScopedFd fd(::open(Self(named.get()).c_str(),
                     O_RDONLY | O_NONBLOCK | O_CLOEXEC | (*is_folder ? O_DIRECTORY : 0)));
  if (!fd.valid()) *err = Errno("cannot open", path, errno);
  return fd;
}
