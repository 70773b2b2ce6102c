#include "platform/portable/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/portable/file_copy.h"
#include "platform/portable/system_error.h"

bool InspectAt(int dir, const std::string& name, const std::string& native,
               std::uint64_t expected_size, FileFacts* facts, std::string* err,
               ScopedFd* held) {
  *facts = FileFacts();
  // O_PATH looks at what is there without opening it for reading, so a FIFO
  // never blocks; O_NOFOLLOW makes a link itself the thing looked at.
  ScopedFd file(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!file.valid() || ::fstat(file.get(), &st) != 0) {
    if (errno != ENOENT) facts->kind = FileKind::kOther;
    *err = SystemError("cannot open", native, errno);
    return false;
  }
  facts->owner = std::to_string(st.st_uid);
  facts->loose = (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWOTH)) != 0;
  if (facts->loose) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    facts->why_loose =
        "mode " + std::string(mode) + ": set-id, or writable by every account";
  }
  if (S_ISDIR(st.st_mode)) {
    facts->kind = FileKind::kFolder;
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    facts->kind = FileKind::kOther;
    *err = native + " is not a regular file";
    return false;
  }
  facts->kind = FileKind::kFile;
  facts->size = static_cast<std::uint64_t>(st.st_size);
  // The size first: a file of another size is not what was installed, and
  // is not read at all, however large.
  if (facts->size == expected_size) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    const ScopedFd data(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!data.valid()) {
      *err = SystemError("cannot read", native, errno);
      return false;
    }
    std::uint64_t hashed = 0;
    if (!HashOpenFile(data.get(), &facts->sha256, &hashed, err, native)) return false;
    facts->size = hashed;
  }
  if (held) *held = std::move(file);
  return true;
}
