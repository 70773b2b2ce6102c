#include "platform/portable/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/copy_failure_text.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/bounded_path.h"
#include "platform/portable/file_stamps.h"
#include "platform/portable/scoped_fd.h"
#include "platform/portable/system_error.h"

namespace {

// Copies every byte of |in| (|size| bytes long when last looked at) to
// |out|, through the kernel where it can.
bool CopyBytes(int in, int out, off_t size, std::string* err, const std::string& from) {
  off_t copied = 0;
  bool kernel_copy = true;
  while (kernel_copy) {
    // Knowing the size spares the call that would only report the end (a
    // delivery does not change while it is installed).
    const size_t chunk = copied < size ? static_cast<size_t>(size - copied) : (1 << 30);
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (n == 0) return true;
    if (n > 0) {
      copied += n;
      if (copied == size) return true;
      continue;
    }
    if (errno == EINTR) continue;
    // Not supported between these files: fall back to plain reads and writes
    // from where the kernel stopped.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      *err = SystemError("cannot copy", from, errno);
      return false;
    }
    kernel_copy = false;
  }
  std::vector<char> buffer(1 << 20);
  while (true) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = SystemError("cannot read", from, errno);
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        *err = std::string("cannot write: ") + std::strerror(errno);
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

bool HashOpenFile(int fd, std::string* sha256, std::uint64_t* size, std::string* err,
                  const std::string& path) {
  Sha256 hash;
  // One buffer per thread, kept for its next file: most files are small,
  // and a new buffer per file costs more than reading them.
  thread_local std::vector<char> buffer(1 << 16);
  std::uint64_t done = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = SystemError("cannot read", path, errno);
      return false;
    }
    hash.Update(buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  *sha256 = hash.HexDigest();
  *size = done;
  return true;
}

bool RegularOfSize(int fd, std::uint64_t size, struct stat* st) {
  struct stat own;
  if (!st) st = &own;
  return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) &&
         static_cast<std::uint64_t>(st->st_size) == size;
}

// Each read asks for one byte more than is left, so that the
// end of a small file is seen in the same request as its content.
bool SameBytes(int a, int b, std::uint64_t size, Sha256* hash) {
  constexpr std::size_t kChunk = 1 << 16;
  thread_local std::vector<char> one(kChunk + 1), two(kChunk + 1);
  for (std::uint64_t done = 0;;) {
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kChunk) + 1);
    const ssize_t n = ::pread(a, one.data(), ask, static_cast<off_t>(done));
    const ssize_t m = ::pread(b, two.data(), ask, static_cast<off_t>(done));
    if (n < 0 || n != m || static_cast<std::uint64_t>(n) > size - done ||
        std::memcmp(one.data(), two.data(), static_cast<std::size_t>(n)) != 0) {
      return false;
    }
    if (hash) hash->Update(one.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
    if (done == size && static_cast<std::size_t>(n) < ask) return true;
    if (n == 0) return false;
  }
}

bool CopyOpenFile(int in, const std::string& from, int dir, const std::string& to,
                  std::string* err, std::string* sha256, std::uint64_t* size,
                  bool* replaced, const KnownContent* must_hold, std::string* stamps,
                  const std::string& keep_as) {
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = from + " is not a regular file";
    return false;
  }
  // Security: the permission bits, never a set-id bit, and never write for
  // the group or others, whatever the umask of the run: a file that everyone
  // may write in the delivery is not so in the product folder, where any
  // account could then change what an administrator installed.
  AtomicFile out;
  if (!out.Open(dir, to, st.st_mode & 0755, err)) return false;
  if (!CopyBytes(in, out.fd(), st.st_size, err, from)) return false;
  // Hashed from what landed in the new file, not from the source, so that the
  // record holds what the product folder holds.
  if (sha256 && !HashOpenFile(out.fd(), sha256, size, err, to)) return false;
  // Checked on what landed, before it takes the place of anything: a source
  // changed while it was copied brings nothing in.
  if (must_hold &&
      (!sha256 || *sha256 != must_hold->sha256 || *size != must_hold->size)) {
    *err = NotTheBytesItMustHoldText(from);
    return false;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd(), times);
  // The copy as hashed, to tell it from what stands at its name once named:
  // a write in between gives it another size or content time.
  struct stat written {};
  if (stamps && ::fstat(out.fd(), &written) != 0) written.st_mode = 0;
  // No flush to disk per file: the rename alone makes the copy all or nothing
  // for every reader, and a flush per file would cost more than the copy.
  struct stat landed {};
  if (!keep_as.empty()) out.KeepReplacedAs(keep_as);
  if (!out.Commit(/*durable=*/false, err, stamps ? &landed : nullptr)) return false;
  if (replaced) *replaced = out.replaced();
  if (stamps) {
    const bool as_hashed = written.st_mode != 0 && landed.st_ino == written.st_ino &&
                           landed.st_size == written.st_size &&
                           landed.st_mtim.tv_sec == written.st_mtim.tv_sec &&
                           landed.st_mtim.tv_nsec == written.st_mtim.tv_nsec;
    *stamps = as_hashed ? StampsOf(st, landed) : std::string();
  }
  return true;
}

bool AtomicCopyFile(const std::string& from, const std::string& to, std::string* err) {
  bool is_folder = false;
  const ScopedFd in = OpenSourceAt(AT_FDCWD, from, from, "", &is_folder, err);
  if (!in.valid()) return false;
  const ScopedFd dir(::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    *err = SystemError("cannot create a file in", FolderOf(to), errno);
    return false;
  }
  return CopyOpenFile(in.get(), from, dir.get(), to, err);
}
