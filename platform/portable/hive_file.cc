#include "platform/portable/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/portable/atomic_file.h"
#include "platform/portable/scoped_fd.h"

namespace {

// A hive of the product's keys is a few kilobytes and one of the most courses
// a manifest may list a few megabytes; but a manifest whose values are as
// long as its lines may be makes the installer itself write about 2 GiB, and
// the installer must read back what it wrote. A file past this is not a hive
// this layer should hold in memory: reading stops there, whatever the file
// claims.
constexpr std::size_t kMaxHiveBytes = std::size_t{4} << 30;

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string TooLarge(const std::string& path) {
  return "registry file " + path + " is larger than " +
         std::to_string(kMaxHiveBytes >> 20) + " MiB";
}

// Reads a whole file. Returns false with |missing| set when it does not exist.
bool ReadFile(const std::string& path, std::string* text, bool* missing,
              std::string* err) {
  *missing = false;
  // O_NONBLOCK: a FIFO opens at once, without waiting for a writer, and is
  // then refused below like any other file that is not a regular one.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    *missing = errno == ENOENT;
    *err = Errno("cannot open registry file", path);
    return false;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    *err = Errno("cannot read registry file", path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "registry file " + path + " is not a regular file";
    return false;
  }
  if (st.st_size > static_cast<off_t>(kMaxHiveBytes)) {
    *err = TooLarge(path);
    return false;
  }
  text->reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = Errno("cannot read registry file", path);
      return false;
    }
    // The file may grow while it is read (or report no size, as some
    // kernel files do).
    if (text->size() + static_cast<std::size_t>(n) > kMaxHiveBytes) {
      *err = TooLarge(path);
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads the file as it is now; |text| holds nothing when it is missing.
bool ReadHiveText(const std::string& path, std::optional<std::string>* text,
                  std::string* err) {
  std::string bytes;
  bool missing = false;
  if (!ReadFile(path, &bytes, &missing, err)) {
    text->reset();
    return missing;
  }
  *text = std::move(bytes);
  return true;
}

}  // namespace

bool LoadHiveFile(const std::string& path, Hive* hive, std::string* err,
                  std::optional<std::string>* text) {
  std::optional<std::string> read;
  if (!ReadHiveText(path, &read, err)) return false;
  const bool parsed = !read || hive->Parse(*read, err);
  if (text) *text = std::move(read);
  if (parsed) return true;
  *err = "registry file " + path + ", " + *err;
  return false;
}

namespace {

// Follows |path| through links to the regular file they lead to; a missing
// |path| is itself the name the new hive gets. Returns false, with |err| set,
// when a link cannot be read, the links go round, lead to nothing or to what
// is not a regular file: the run may be elevated, and a link to a missing
// name would have it create a file wherever the link says.
bool ResolveLinks(const std::string& path, std::string* resolved, std::string* err) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        *err = Errno("cannot open registry file", current);
        return false;
      }
      if (hops > 0) {
        *err = "registry file " + path + " is a link to " + current +
               ", which does not exist; not followed";
        return false;
      }
      *resolved = std::move(current);
      return true;
    }
    if (S_ISREG(st.st_mode)) {
      *resolved = std::move(current);
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      // Refused before its lock file is made beside it (in /dev, say).
      *err = "registry file " + current + " is not a regular file";
      return false;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) {
      *err = Errno("cannot read link", current);
      return false;
    }
    if (static_cast<std::size_t>(n) == target.size()) {
      errno = ENAMETOOLONG;
      *err = Errno("cannot read link", current);
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    // A relative target names a file beside the link; the kernel resolves
    // the joined path exactly as it would the link itself.
    current = target.starts_with('/') ? target : FolderOf(current) + "/" + target;
  }
  errno = ELOOP;
  *err = Errno("cannot open registry file", path);
  return false;
}

// Replaces |path| by |text| so that a reader sees the old or the new file,
// never a part, even across a power cut.
bool WriteFileAtomically(const std::string& path, const std::string& text,
                         std::string* err) {
  struct stat st;
  // Keep the old file's permissions; a new hive gets the usual 0644.
  const unsigned mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
  AtomicFile file;
  if (!file.Open(path, mode, err)) return false;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(file.fd(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = Errno("cannot write registry file", path);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return file.Commit(/*durable=*/true, err);
}

// Why the lock file could not be opened, from errno after the open.
std::string LockOpenError(const std::string& lock_path) {
  if (errno == ELOOP) return "lock file " + lock_path + " is a link; not followed";
  return Errno("cannot open lock file", lock_path);
}

// Takes the exclusive lock on the open lock file |fd|, waiting |wait| at
// most for another holder to let go.
//
// Security: the lock file must be this account's own and open to nobody
// else, or another account could open it and hold its lock for ever; one
// that older runs made readable to all is closed to others. A holder that
// opened it before is waited for no longer than |wait|.
bool LockExclusively(int fd, const std::string& lock_path, std::chrono::milliseconds wait,
                     std::string* err, bool* busy) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = "lock file " + lock_path + " is not a regular file";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *err = "lock file " + lock_path + " belongs to another account; not used";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
    *err = Errno("cannot close to other accounts the lock file", lock_path);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *err = Errno("cannot lock", lock_path);
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *err = "another run held the lock file " + lock_path + " past the wait";
      if (busy) *busy = true;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

bool UpdateHiveFile(const std::string& path, const HiveUpdate& update,
                    std::string* written, std::string* err,
                    std::chrono::milliseconds wait, bool* busy) {
  if (busy) *busy = false;
  // A hive that is a link (say, into a folder shared by several machines'
  // images) keeps its link: the file it leads to is replaced in its own
  // folder, and locked there, so runs naming either take the same lock.
  std::string file;
  if (!ResolveLinks(path, &file, err)) return false;
  const std::string lock_path = file + ".lock";
  // The run may be elevated: the lock file is never made or opened through a
  // link, which could make it create or lock a file anywhere. O_NONBLOCK: a
  // FIFO or device put there opens without waiting, and is then refused.
  ScopedFd lock(::open(lock_path.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    *err = LockOpenError(lock_path);
    return false;
  }
  if (!LockExclusively(lock.get(), lock_path, wait, err, busy)) return false;
  std::optional<std::string> now;
  if (!ReadHiveText(file, &now, err)) return false;
  std::string next;
  if (!update(now, &next, err)) return false;
  // A file that holds the text already is left as it is: a run that only
  // writes again what is there (a reinstall's uninstall entry) waits for no
  // flush to disk.
  if (now && *now == next) {
    *written = std::move(next);
    return true;
  }
  AtomicFile::SweepStale(FolderOf(file));
  if (!WriteFileAtomically(file, next, err)) return false;
  *written = std::move(next);
  return true;
}
