#include "platform/portable/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/portable/atomic_file.h"
#include "platform/portable/scoped_fd.h"

namespace {

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Reads a whole file. Returns false with |missing| set when it does not exist.
bool ReadFile(const std::string& path, std::string* text, bool* missing,
              std::string* err) {
  *missing = false;
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    *missing = errno == ENOENT;
    *err = Errno("cannot open registry file", path);
    return false;
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = Errno("cannot read registry file", path);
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

}  // namespace

bool UpdateHiveFile(const std::string& path, const HiveUpdate& update,
                    std::string* written, std::string* err) {
  const std::string lock_path = path + ".lock";
  ScopedFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) {
    *err = Errno("cannot open lock file", lock_path);
    return false;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      *err = Errno("cannot lock", lock_path);
      return false;
    }
  }
  std::optional<std::string> now;
  if (!ReadHiveText(path, &now, err)) return false;
  std::string next;
  if (!update(now, &next, err)) return false;
  AtomicFile::SweepStale(FolderOf(path));
  if (!WriteFileAtomically(path, next, err)) return false;
  *written = std::move(next);
  return true;
}
