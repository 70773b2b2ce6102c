#include "platform/portable/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/buffered_text_stream.h"
#include "platform/copy_pool.h"
#include "platform/portable/atomic_file.h"
#include "platform/portable/bounded_path.h"
#include "platform/portable/scoped_fd.h"
#include "platform/scratch_names.h"
#include "platform/sha256.h"
#include "platform/windows_names.h"

namespace {

// A folder copy goes no deeper than this many folders below its source, as
// on Windows.
constexpr std::size_t kMaxFolderDepth = 128;
// Files that are likely in place, looked at in one hand-over to a copying
// thread.
constexpr std::size_t kStampedBatch = 64;

std::string SystemError(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

bool StatPath(std::string_view path, struct stat* st) {
  const std::string native = NativePath(path);
  return !native.empty() && ::stat(native.c_str(), st) == 0;
}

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

// Hashes |fd| from its start; |size| gets the bytes read.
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

// The kind of media the open |fd| lies on, as MediaOf names it.
std::string MediaKind(int fd) {
  constexpr long kIso9660 = 0x9660, kUdf = 0x15013346;
  constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return "local disk";
  const auto type = static_cast<long>(fs.f_type) & 0xFFFFFFFFL;
  if (type == kIso9660 || type == kUdf) return "optical disc";
  if (type == kNfs || type == kSmb || type == kCifs || type == kSmb2)
    return "network share";
  return "local disk";
}

// Whether the file system of the open |fd| keeps, in the kernel, inode
// numbers and change times that tell every change to a file. Not a disc
// image, whose build may give a new edition the very numbers and times of
// the old, nor a network share, whose times are cached by the client, nor a
// file system of some other process (FUSE).
bool KeepsChangeTimes(int fd) {
  constexpr long kTrusted[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // F2FS
      0x2FC12FC1,  // ZFS
      0x794C7630,  // overlayfs, which gives the times of the layer's own file
  };
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<long>(fs.f_type) & 0xFFFFFFFFL;
  return std::find(std::begin(kTrusted), std::end(kTrusted), type) != std::end(kTrusted);
}

// A text file read through a buffer, so a manifest of any size costs the
// same memory.
class FileTextStream : public BufferedTextStream {
 public:
  explicit FileTextStream(ScopedFd fd) : fd_(std::move(fd)) {}

 protected:
  long ReadBytes(char* buffer, std::size_t size, std::string* err) override {
    ssize_t n;
    do {
      n = ::read(fd_.get(), buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *err = std::strerror(errno);
    return static_cast<long>(n);
  }
  bool CloseFile(std::string* err) override {
    if (fd_.Close()) return true;
    *err = std::strerror(errno);
    return false;
  }

 private:
  ScopedFd fd_;
};

}  // namespace

std::string NativePath(std::string_view path) {
  std::string native;
  native.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !native.empty() && native.back() == '/') continue;
    native.push_back(c);
  }
  // A trailing separator names the same folder.
  if (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

namespace {

// How a file looks: its device, inode and size, when its content was last
// set, and when anything of it last changed, which no process can set back.
// Added to |hash| for a regular file; false for anything else, and for a
// change time in whole seconds, which a file system that keeps no finer
// gives: a second is too long a tick to trust.
bool AddLook(const struct stat& st, Sha256* hash) {
  if (!S_ISREG(st.st_mode) || st.st_ctim.tv_nsec == 0) return false;
  const std::uint64_t parts[] = {static_cast<std::uint64_t>(st.st_dev),
                                 static_cast<std::uint64_t>(st.st_ino),
                                 static_cast<std::uint64_t>(st.st_size),
                                 static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                                 static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                                 static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
  hash->Update(parts, sizeof parts);
  return true;
}

// The stamps of a source and a target that are regular files: 60 bits of
// the SHA-256 of how both look. Short enough that a string holds them in
// its own room, with no allocation per file; long enough that no change
// goes unseen by chance. (Matching them on purpose means finding, among
// the looks the clock lets a file take, one of 2^60 that hashes alike.)
bool PutStamps(const struct stat& source, const struct stat& target,
               std::string* stamps) {
  Sha256 hash;
  if (!AddLook(source, &hash) || !AddLook(target, &hash)) return false;
  *stamps = hash.HexDigest().substr(0, 15);
  return true;
}

// Whether |stamps| are StampsOf(source, target).
bool StampsMatch(const struct stat& source, const struct stat& target,
                 std::string_view stamps) {
  std::string now;
  return PutStamps(source, target, &now) && now == stamps;
}

// Whether the source (open as |in|, or when -1 the file |name| in the
// folder |from_dir|) and the target |to_name| in the folder |dir| look as
// |stamps| says.
//
// Security: a source and a target that both look exactly as when they were
// last seen holding the known content are taken to hold it still, unread.
// The same inode, size, and content and change times: every write,
// truncation, rename over, chmod or chown moves the change time, which no
// process can set back, so anything done to either file since shows. Not
// caught: a write within the clock tick that stamped the file, or a fault
// of the disk itself; a verify or a repair reads every byte. Both are
// looked at without following a link: a link is no regular file and never
// matches.
bool LooksAsStamped(int in, int from_dir, const std::string& name, int dir,
                    const std::string& to_name, std::string_view stamps) {
  struct stat source {
  }, target{};
  return (in >= 0
              ? ::fstat(in, &source)
              : ::fstatat(from_dir, name.c_str(), &source, AT_SYMLINK_NOFOLLOW)) == 0 &&
         ::fstatat(dir, to_name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
         StampsMatch(source, target, stamps);
}

}  // namespace

std::string StampsOf(const struct stat& source, const struct stat& target) {
  std::string stamps;
  PutStamps(source, target, &stamps);
  return stamps;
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
  // Permission bits only, and the kernel cuts them by the umask: a file
  // that everyone may write in the delivery is not so in the product folder,
  // and no set-id bit comes along.
  AtomicFile out;
  if (!out.Open(dir, to, st.st_mode & 0777, err)) return false;
  if (!CopyBytes(in, out.fd(), st.st_size, err, from)) return false;
  // Hashed from what landed in the new file, not from the source, so that the
  // record holds what the product folder holds.
  if (sha256 && !HashOpenFile(out.fd(), sha256, size, err, to)) return false;
  // Checked on what landed, before it takes the place of anything: a source
  // changed while it was copied brings nothing in.
  if (must_hold &&
      (!sha256 || *sha256 != must_hold->sha256 || *size != must_hold->size)) {
    *err = from + " is not the file that was installed";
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

void DiskFileSystem::SetBounds(std::string_view read_root, std::string_view write_root) {
  bounded_ = true;
  copies_of_.clear();
  // The delivery is compared by where it really lies, as each source is.
  read_root_ = RealPath(NativePath(read_root));
  if (read_root_.empty()) read_root_ = "/nonexistent/delivery/";  // reads nothing
  write_root_ = NativePath(write_root);
}

ScopedFd DiskFileSystem::OpenSource(const std::string& path, bool* is_folder,
                                    std::string* err) {
  return OpenSourceAt(AT_FDCWD, path, path, bounded_ ? read_root_ : std::string(),
                      is_folder, err);
}

ScopedFd DiskFileSystem::OpenTarget(const std::string& folder, std::string* err) {
  if (!bounded_) {
    ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) *err = SystemError("cannot open folder", folder, errno);
    return fd;
  }
  if (write_root_.empty()) {
    *err = "nothing may be written before the product folder is known: " + folder;
    return ScopedFd();
  }
  return OpenFolderBelow(write_root_, folder, err);
}

FileKind DiskFileSystem::KindOf(std::string_view path) {
  struct stat st;
  if (!StatPath(path, &st)) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kFile;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

bool DiskFileSystem::FileExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

bool DiskFileSystem::FolderExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool DiskFileSystem::CreateFolder(std::string_view path, std::string* err) {
  const std::string native = NativePath(path);
  const ScopedFd parent = OpenTarget(FolderOf(native), err);
  if (!parent.valid()) return false;
  if (::mkdirat(parent.get(), NameOf(native).c_str(), 0777) == 0) return true;
  *err = SystemError("cannot create folder", native, errno);
  return false;
}

bool DiskFileSystem::CopyFile(std::string_view from, std::string_view to,
                              std::string* err) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  bool is_folder = false;
  const ScopedFd in = OpenSource(source, &is_folder, err);
  if (!in.valid()) return false;
  if (is_folder) {
    *err = source + " is not a regular file";
    return false;
  }
  const ScopedFd dir = OpenTarget(FolderOf(target), err);
  if (!dir.valid()) return false;
  KnownContent known;
  const bool is_known = observer_ && observer_->Known("", &known);
  const bool stamping = KeepsChangeTimes(in.get()) && KeepsChangeTimes(dir.get());
  return CopyAndReport(in.get(), -1, "", source, dir.get(), target, "", stamping,
                       is_known ? &known : nullptr, err);
}

namespace {

// Whether the open |fd| is a regular file of |size| bytes; |st| (may be
// null) gets what it looked like.
bool RegularOfSize(int fd, std::uint64_t size, struct stat* st = nullptr) {
  struct stat own;
  if (!st) st = &own;
  return ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) &&
         static_cast<std::uint64_t>(st->st_size) == size;
}

// Whether the open files |a| and |b|, each |size| bytes long when looked at,
// hold the same bytes, read from their starts; with |hash|, the bytes are
// added to it. Each read asks for one byte more than is left, so that the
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

// Whether the open |fd| is a regular file that holds |known|. Its size is
// looked at first, so that a file of another size is never read.
bool Holds(int fd, const KnownContent& known, const std::string& path) {
  if (!RegularOfSize(fd, known.size)) return false;
  std::string sha256, err;
  std::uint64_t size = 0;
  return HashOpenFile(fd, &sha256, &size, &err, path) && size == known.size &&
         sha256 == known.sha256;
}

}  // namespace

bool DiskFileSystem::CopyAndReport(int in, int from_dir, const std::string& name,
                                   const std::string& from, int dir,
                                   const std::string& to, const std::string& relative,
                                   bool stamping, const KnownContent* known,
                                   std::string* err, bool fresh_target) {
  ScopedFd opened;
  const auto open = [&] {
    if (in >= 0) return true;
    // Never blocks on a FIFO swapped in since the listing; fstat then
    // refuses it.
    opened = ScopedFd(
        ::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened.valid()) {
      *err = SystemError("cannot open", from, errno);
      return false;
    }
    in = opened.get();
    return true;
  };
  const std::string keep_as =
      keep_tag_.empty() ? std::string() : KeptName(keep_tag_, NameOf(to));
  if (!observer_)
    return open() && CopyOpenFile(in, from, dir, to, err, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, keep_as);
  const auto report = [&](std::uint64_t size, std::string_view sha256,
                          CopyOutcome outcome, std::string_view stamps) {
    const std::lock_guard<std::mutex> lock(observer_mutex_);
    observer_->FileCopied(relative, size, sha256, outcome, stamps);
    return true;
  };
  if (stamping && known && !known->stamps.empty() && !known->source_must_match &&
      LooksAsStamped(in, from_dir, name, dir, NameOf(to), known->stamps)) {
    return report(known->size, known->sha256, CopyOutcome::kUnchanged, known->stamps);
  }
  if (!open()) return false;
  if (known && !(fresh_target && known->read_once)) {
    if (known->source_must_match && !known->read_once && !Holds(in, *known, from)) {
      *err = from + " is not the file that was installed";
      return false;
    }
    // A target that holds the source's bytes, which are what was installed,
    // is left as it is: the common case of a reinstall, where a copy would
    // write what is there already. Both are read once; only the source is
    // hashed, unless that was done above.
    const ScopedFd target(::openat(dir, NameOf(to).c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Sha256 hash;
    struct stat source_st {
    }, target_st{};
    const bool checked = known->source_must_match && !known->read_once;
    if (target.valid() && RegularOfSize(target.get(), known->size, &target_st) &&
        RegularOfSize(in, known->size, &source_st) &&
        SameBytes(in, target.get(), known->size, checked ? nullptr : &hash) &&
        (checked || hash.HexDigest() == known->sha256)) {
      return report(known->size, known->sha256, CopyOutcome::kUnchanged,
                    stamping ? StampsOf(source_st, target_st) : std::string());
    }
  }
  std::string sha256, stamps;
  std::uint64_t size = 0;
  bool replaced = false;
  if (!CopyOpenFile(in, from, dir, to, err, &sha256, &size, &replaced,
                    known && known->source_must_match ? known : nullptr,
                    stamping ? &stamps : nullptr, keep_as)) {
    return false;
  }
  return report(size, sha256, replaced ? CopyOutcome::kReplaced : CopyOutcome::kCreated,
                stamps);
}

void DiskFileSystem::ReportFolder(const std::string& relative) {
  if (!observer_) return;
  const std::lock_guard<std::mutex> lock(observer_mutex_);
  observer_->FolderCreated(relative);
}

void DiskFileSystem::Fail(CopyPool& pool, const std::string& relative, std::string err,
                          CopyFailure kind) {
  if (planning_ && observer_) {
    const std::lock_guard<std::mutex> lock(observer_mutex_);
    observer_->WouldFail(relative, err, kind);
  }
  pool.Fail(std::move(err));
}

void DiskFileSystem::PlanFile(int in, const std::string& from, int dir,
                              const std::string& to, const std::string& relative,
                              CopyPool& pool) {
  // What the copy itself would refuse: anything but a regular file.
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail(pool, relative, from + " is not a regular file",
                CopyFailure::kSpecialFile);
  }
  struct stat there;
  const bool replaced =
      dir >= 0 && ::fstatat(dir, NameOf(to).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  // A rename never replaces a folder with a file.
  if (replaced && S_ISDIR(there.st_mode)) {
    return Fail(pool, relative, SystemError("cannot replace", to, EISDIR));
  }
  if (!observer_) return;
  const std::lock_guard<std::mutex> lock(observer_mutex_);
  observer_->FileCopied(relative, static_cast<std::uint64_t>(st.st_size), "",
                        replaced ? CopyOutcome::kReplaced : CopyOutcome::kCreated, "");
}

bool DiskFileSystem::TellWillWrite(
    const std::string& relative, int from, int to, bool to_made,
    const std::vector<std::pair<std::string, unsigned char>>& entries) {
  // Names already in the target, from one listing of it: a folder the walk
  // made holds none.
  std::map<std::string, unsigned char, std::less<>> there;
  if (!to_made && to >= 0) {
    if (DIR* dir = ::fdopendir(::openat(to, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
      while (const dirent* entry = ::readdir(dir)) {
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN &&
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        there.emplace(entry->d_name, type);
      }
      ::closedir(dir);
    }
  }
  std::vector<PlannedEntry> planned;
  planned.reserve(entries.size());
  for (const auto& [name, type] : entries) {
    // A link is copied as what it leads to; a listing that gives no type
    // (some file systems) is looked up.
    bool folder = type == DT_DIR;
    struct stat st;
    if ((type == DT_LNK || type == DT_UNKNOWN) &&
        ::fstatat(from, name.c_str(), &st, 0) == 0)
      folder = S_ISDIR(st.st_mode);
    const auto it = there.find(name);
    planned.push_back(
        {name, folder, it != there.end(), it != there.end() && it->second == DT_DIR});
  }
  const std::lock_guard<std::mutex> lock(observer_mutex_);
  return observer_->WillWrite(relative, planned);
}

void DiskFileSystem::CopyTree(const SharedFd& from, const std::string& from_path,
                              const SharedFd& to, const std::string& to_path,
                              const std::string& relative, bool to_made,
                              std::set<std::pair<dev_t, ino_t>>& enclosing,
                              CopyPool& pool) {
  struct stat st;
  if (::fstat(from->get(), &st) != 0)
    return Fail(pool, relative, SystemError("cannot read", from_path, errno));
  // A link back to a folder this copy is inside of is not followed: the
  // copy would never end. Any other folder is copied wherever a link leads
  // to it, once for each name, as it would be without the link.
  const std::pair<dev_t, ino_t> self{st.st_dev, st.st_ino};
  // Deeper than any delivery is built, and the walk's own stack must end.
  if (enclosing.size() > kMaxFolderDepth) {
    return Fail(pool, relative, "folders nested too deep below " + from_path);
  }
  if (!enclosing.insert(self).second) {
    if (observer_) {
      const std::lock_guard<std::mutex> lock(observer_mutex_);
      observer_->LinkBackNotFollowed(relative);
    }
    return;
  }
  // Counted over the whole run, so that listing a folder again cannot start
  // the count afresh.
  if (++copies_of_[self] > kMaxCopiesOfAFolder) {
    enclosing.erase(self);
    return Fail(pool, relative, LinkFanOutText(from_path), CopyFailure::kLinkFanOut);
  }
  struct Leave {
    std::set<std::pair<dev_t, ino_t>>& enclosing;
    std::pair<dev_t, ino_t> self;
    ~Leave() { enclosing.erase(self); }
  } leave{enclosing, self};
  DIR* dir = ::fdopendir(::openat(from->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir == nullptr)
    return Fail(pool, relative, SystemError("cannot read folder", from_path, errno));
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name, entry->d_type);
  }
  ::closedir(dir);
  if (!planning_ && observer_ &&
      !TellWillWrite(relative, from->get(), to->get(), to_made, entries)) {
    return Fail(pool, relative,
                "nothing in " + to_path +
                    " was written: the run's journal "
                    "cannot be kept up");
  }
  const std::string& root = bounded_ ? read_root_ : std::string();
  // Stamps are used, and made, only where both folders' file system keeps
  // change times that can be trusted.
  const bool stamping = !planning_ && observer_ && KeepsChangeTimes(from->get()) &&
                        KeepsChangeTimes(to->get());
  // Files an earlier install stamped are most likely in place, and each is
  // then only looked at: they go to the copying threads in batches, one
  // hand-over for many. Any other step is queued after the batch before it,
  // so that failures keep the listing's order.
  struct Stamped {
    std::string name;
    KnownContent known;
  };
  std::vector<Stamped> batch;
  const auto flush = [&] {
    if (batch.empty()) return;
    pool.Add([this, from, to, from_path, to_path, relative,
              batch = std::move(batch)](std::string* err) mutable {
      const auto below = [&](const Stamped& file) {
        return relative.empty() ? file.name : relative + "\\" + file.name;
      };
      // All are looked at first, and those in place told of under one
      // taking of the observer's lock, which the copying threads share.
      std::vector<Stamped*> changed;
      std::vector<Stamped*> in_place;
      for (Stamped& file : batch) {
        (LooksAsStamped(-1, from->get(), file.name, to->get(), file.name,
                        file.known.stamps)
             ? in_place
             : changed)
            .push_back(&file);
      }
      if (!in_place.empty()) {
        const std::lock_guard<std::mutex> lock(observer_mutex_);
        for (const Stamped* file : in_place) {
          observer_->FileCopied(below(*file), file->known.size, file->known.sha256,
                                CopyOutcome::kUnchanged, file->known.stamps);
        }
      }
      bool copied = true;
      for (Stamped* file : changed) {
        file->known.stamps.clear();  // looked at already
        std::string failed;
        if (!CopyAndReport(-1, from->get(), file->name, from_path + "/" + file->name,
                           to->get(), to_path + "/" + file->name, below(*file),
                           /*stamping=*/true, &file->known, &failed) &&
            copied) {
          *err = std::move(failed);
          copied = false;
        }
      }
      return copied;
    });
    batch.clear();
  };
  for (const auto& entry : entries) {
    const std::string& name = entry.first;
    const unsigned char type = entry.second;
    std::string below = relative.empty() ? name : relative + "\\" + name;
    // The tree made here is the one Windows would make: a name it cannot
    // give a file is not copied. ("\" also separates the installer's names:
    // a name holding one would be recorded, and later removed, as another
    // path.)
    const std::string why = CopiedNameProblem(name);
    KnownContent known;
    bool is_known = type == DT_REG && why.empty() && !planning_ && observer_ &&
                    observer_->Known(below, &known);
    if (is_known && stamping && !known.stamps.empty()) {
      batch.push_back({name, std::move(known)});
      if (batch.size() == kStampedBatch) flush();
      continue;
    }
    flush();
    std::string source = from_path + "/" + name;
    std::string target = to_path + "/" + name;
    std::string err;
    if (!why.empty()) {
      Fail(pool, below, source + ": " + why, CopyFailure::kName);
      continue;
    }
    // The listing says what an entry is; a folder or a file that it names is
    // opened without following a link (one swapped in since then fails).
    // Links, and entries the file system does not type, are resolved and
    // must lie inside the delivery.
    ScopedFd opened;
    bool is_folder = type == DT_DIR;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      CopyFailure kind = CopyFailure::kOther;
      opened = OpenSourceAt(from->get(), name, source, root, &is_folder, &err, &kind);
      if (!opened.valid()) {
        Fail(pool, below, err, kind);
        continue;
      }
    } else if (type != DT_DIR && type != DT_REG) {
      Fail(pool, below, source + " is not a regular file", CopyFailure::kSpecialFile);
      continue;
    }
    if (is_folder) {
      if (!opened.valid()) {
        opened = ScopedFd(::openat(from->get(), name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.valid()) {
          Fail(pool, below, SystemError("cannot read folder", source, errno));
          continue;
        }
      }
      bool created = false;
      ScopedFd made;
      if (!planning_) {
        made = MakeFolderAt(to->get(), name, target, &err, &created);
        if (!made.valid()) {
          Fail(pool, below, err);
          continue;
        }
      } else if (to->valid()) {
        // As the copy would make it: a folder that is not there is made; a
        // link or anything else in its place fails the copy.
        made = ScopedFd(::openat(to->get(), name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!made.valid() && errno != ENOENT) {
          Fail(pool, below, SystemError("cannot create folder", target, errno));
          continue;
        }
        created = !made.valid();
      } else {
        created = true;
      }
      if (created) ReportFolder(below);
      CopyTree(std::make_shared<const ScopedFd>(std::move(opened)), source,
               std::make_shared<const ScopedFd>(std::move(made)), target, below, created,
               enclosing, pool);
      continue;
    }
    if (planning_) {
      if (!opened.valid()) {
        opened = ScopedFd(::openat(from->get(), name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      }
      if (!opened.valid()) {
        Fail(pool, below, SystemError("cannot open", source, errno));
      } else {
        PlanFile(opened.get(), source, to->valid() ? to->get() : -1, target, below, pool);
      }
      continue;
    }
    // The names move into the copy: one is queued per file.
    // A link to a file is known by the name it is copied under.
    if (type != DT_REG && observer_) is_known = observer_->Known(below, &known);
    pool.Add([this, from, to, in = std::make_shared<const ScopedFd>(std::move(opened)),
              name, source = std::move(source), target = std::move(target),
              below = std::move(below), known = std::move(known), is_known, stamping,
              to_made](std::string* err) {
      return CopyAndReport(in->valid() ? in->get() : -1, from->get(), name, source,
                           to->get(), target, below, stamping,
                           is_known ? &known : nullptr, err, to_made);
    });
  }
  flush();
}

bool DiskFileSystem::CopyFolder(std::string_view from, std::string_view to,
                                std::string* err) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  bool is_folder = false;
  ScopedFd in = OpenSource(source, &is_folder, err);
  if (!in.valid()) return false;
  if (!is_folder) {
    *err = source + " is not a folder";
    return false;
  }
  const ScopedFd parent = OpenTarget(FolderOf(target), err);
  if (!parent.valid()) return false;
  bool created = false;
  ScopedFd out = MakeFolderAt(parent.get(), NameOf(target), target, err, &created);
  if (!out.valid()) return false;
  if (created) ReportFolder("");
  std::set<std::pair<dev_t, ino_t>> enclosing;
  // A disc drive reads one place at a time: two copies at once would make
  // it seek back and forth between them.
  CopyPool pool(MediaKind(in.get()) == "optical disc" ? 0 : workers_);
  CopyTree(std::make_shared<const ScopedFd>(std::move(in)), source,
           std::make_shared<const ScopedFd>(std::move(out)), target, "", created,
           enclosing, pool);
  // A folder copy goes on past a failing file and names the first failure.
  return pool.Wait(err);
}

bool DiskFileSystem::PlanCopy(std::string_view from, std::string_view to,
                              std::string* err) {
  planning_ = true;
  struct Planning {
    bool& on;
    ~Planning() { on = false; }
  } planning{planning_};
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  CopyPool pool(0);
  bool is_folder = false;
  ScopedFd in = OpenSource(source, &is_folder, err);
  if (!in.valid()) {
    Fail(pool, "", *err);
  } else if (!is_folder) {
    const ScopedFd dir(::open(FolderOf(target).c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    PlanFile(in.get(), source, dir.valid() ? dir.get() : -1, target, "", pool);
  } else {
    ScopedFd out(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid() && errno != ENOENT) {
      Fail(pool, "", SystemError("cannot create folder", target, errno));
    } else {
      if (!out.valid()) ReportFolder("");
      std::set<std::pair<dev_t, ino_t>> enclosing;
      CopyTree(std::make_shared<const ScopedFd>(std::move(in)), source,
               std::make_shared<const ScopedFd>(std::move(out)), target, "", !out.valid(),
               enclosing, pool);
    }
  }
  return pool.Wait(err);
}

std::string DiskFileSystem::MediaOf(std::string_view path, unsigned* copy_workers) {
  const ScopedFd folder(::open(NativePath(path).c_str(), O_PATH | O_CLOEXEC));
  std::string kind = folder.valid() ? MediaKind(folder.get()) : "local disk";
  *copy_workers = kind == "optical disc" ? 0 : workers_;
  return kind;
}

bool DiskFileSystem::ListFolder(std::string_view path, std::vector<FolderEntry>* entries,
                                std::string* err) {
  const std::string native = NativePath(path);
  bool is_folder = false;
  // Below the write root a folder is opened as a write would reach it,
  // through no link; anywhere else it must lie inside the read root.
  const bool below_write_root =
      bounded_ && !write_root_.empty() && native.size() > write_root_.size() &&
      native.starts_with(write_root_) &&
      (write_root_.back() == '/' || native[write_root_.size()] == '/');
  std::string target_err;
  ScopedFd below;
  if (below_write_root) below = OpenTarget(native, &target_err);
  const ScopedFd folder =
      below.valid() ? std::move(below) : OpenSource(native, &is_folder, err);
  if (!folder.valid()) return false;
  if (below_write_root && !is_folder) {
    struct stat st;
    is_folder = ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  if (!is_folder) {
    *err = native + " is not a folder";
    return false;
  }
  DIR* dir = ::fdopendir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir == nullptr) {
    *err = SystemError("cannot read folder", native, errno);
    return false;
  }
  entries->clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry e;
    e.name = std::string(name);
    struct stat st;
    if (::fstatat(folder.get(), e.name.c_str(), &st, 0) == 0) {
      e.kind = S_ISREG(st.st_mode)   ? FileKind::kFile
               : S_ISDIR(st.st_mode) ? FileKind::kFolder
                                     : FileKind::kOther;
      if (e.kind == FileKind::kFile) e.size = static_cast<std::uint64_t>(st.st_size);
    }
    // The listing's own type spares a second look at all but links (and
    // entries of file systems that do not tell).
    struct stat lst;
    const bool maybe_link = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    if (bounded_ && maybe_link &&
        ::fstatat(folder.get(), e.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(lst.st_mode)) {
      e.inside = ResolvesInside(folder.get(), e.name, read_root_);
    }
    entries->push_back(std::move(e));
  }
  ::closedir(dir);
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool DiskFileSystem::Inspect(std::string_view path, std::uint64_t expected_size,
                             FileFacts* facts, std::string* err) {
  *facts = FileFacts();
  const std::string native = NativePath(path);
  const ScopedFd dir = OpenTarget(FolderOf(native), err);
  if (!dir.valid()) {
    // A folder on the way that is gone leaves nothing below it; one that is
    // a link now leads to something that is not ours.
    if (errno != ENOENT) facts->kind = FileKind::kOther;
    return false;
  }
  return InspectAt(dir.get(), NameOf(native), native, expected_size, facts, err, nullptr);
}

bool DiskFileSystem::InspectAt(int dir, const std::string& name,
                               const std::string& native, std::uint64_t expected_size,
                               FileFacts* facts, std::string* err, ScopedFd* held) {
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

bool DiskFileSystem::RemoveFileIfUnchanged(std::string_view path,
                                           const FileFacts& expected, FileFacts* facts,
                                           std::string* err) {
  *facts = FileFacts();
  const std::string native = NativePath(path);
  const ScopedFd dir = OpenTarget(FolderOf(native), err);
  if (!dir.valid()) {
    if (errno != ENOENT) facts->kind = FileKind::kOther;
    return false;
  }
  const std::string name = NameOf(native);
  ScopedFd held;
  if (!InspectAt(dir.get(), name, native, expected.size, facts, err, &held)) return false;
  if (facts->kind != FileKind::kFile ||
      (!expected.owner.empty() && facts->owner != expected.owner) ||
      facts->size != expected.size || facts->sha256 != expected.sha256) {
    *err = native + " is not what was installed";
    return false;
  }
  // Security: the folder may be writable by others, who could put another
  // file under the name between the check and the removal. So the name is
  // first moved into a folder of this run's own, which nobody else can
  // change; there it is checked to be the file looked at, and only then
  // removed. Anything else is put back.
  const int aside = AsideIn(dir.get(), err);
  if (aside < 0) return false;
  if (::renameat(dir.get(), name.c_str(), aside, name.c_str()) != 0) {
    *err = SystemError("cannot remove", native, errno);
    return false;
  }
  struct stat moved, looked;
  if (::fstatat(aside, name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(held.get(), &looked) != 0 || moved.st_dev != looked.st_dev ||
      moved.st_ino != looked.st_ino) {
    ::renameat2(aside, name.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE);
    *err = native + " was replaced while it was removed";
    return false;
  }
  if (::unlinkat(aside, name.c_str(), 0) != 0) {
    *err = SystemError("cannot remove", native, errno);
    ::renameat2(aside, name.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE);
    return false;
  }
  return true;
}

int DiskFileSystem::AsideIn(int dir, std::string* err) {
  struct stat st;
  if (::fstat(dir, &st) != 0) {
    *err = SystemError("cannot look at a folder", "to remove from", errno);
    return -1;
  }
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  if (const auto it = asides_.find(key); it != asides_.end())
    return it->second.aside.get();
  Aside made;
  for (int attempt = 0; attempt < 100 && !made.aside.valid(); ++attempt) {
    made.name = ScratchPrefix(RunToken()) + std::to_string(attempt) + ".removing";
    if (::mkdirat(dir, made.name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    made.aside = ScopedFd(::openat(dir, made.name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  made.folder = ScopedFd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!made.aside.valid() || !made.folder.valid()) {
    *err = SystemError("cannot make a folder to remove files through in", "the product",
                       errno);
    if (made.folder.valid())
      ::unlinkat(made.folder.get(), made.name.c_str(), AT_REMOVEDIR);
    return -1;
  }
  return asides_.emplace(key, std::move(made)).first->second.aside.get();
}

void DiskFileSystem::PutBackAsides(int dir, std::string_view token) {
  DIR* listing = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return;
  const std::string prefix = ScratchPrefix(token);
  std::vector<std::string> asides, parts;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    if (name.ends_with(".removing")) asides.emplace_back(name);
    if (name.ends_with(".part")) parts.emplace_back(name);
  }
  ::closedir(listing);
  // A temporary copy of a killed run never held anything but its own bytes.
  for (const std::string& name : parts) ::unlinkat(dir, name.c_str(), 0);
  // A run killed between setting a file aside and removing it leaves it
  // there: it goes back under its name, to be checked again like any other.
  for (const std::string& name : asides) {
    const ScopedFd aside(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR* inside =
        aside.valid()
            ? ::fdopendir(::openat(aside.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
            : nullptr;
    if (inside == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(inside)) {
      const std::string_view n = entry->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(inside);
    for (const std::string& n : names) {
      ::renameat2(aside.get(), n.c_str(), dir, n.c_str(), RENAME_NOREPLACE);
    }
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

std::string DiskFileSystem::ScratchToken() { return RunToken(); }

void DiskFileSystem::ClearScratch(std::string_view folder, std::string_view token) {
  std::string err;
  const ScopedFd dir = OpenTarget(NativePath(folder), &err);
  if (!dir.valid() || token.empty()) return;
  // This run's own folder there is let go first, as RemoveFolder would.
  struct stat st;
  if (::fstat(dir.get(), &st) == 0) DropAside({st.st_dev, st.st_ino});
  PutBackAsides(dir.get(), token);
}

bool DiskFileSystem::RenameFile(std::string_view from, std::string_view to,
                                std::string* err) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  const ScopedFd from_dir = OpenTarget(FolderOf(source), err);
  if (!from_dir.valid()) return false;
  const ScopedFd to_dir = OpenTarget(FolderOf(target), err);
  if (!to_dir.valid()) return false;
  // The names themselves move: a link is moved as a link, never followed.
  struct stat st;
  if (::fstatat(from_dir.get(), NameOf(source).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *err = SystemError("cannot move", source, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = SystemError("cannot move", source, EISDIR);
    return false;
  }
  // Two names of one file: a rename between them would leave both.
  struct stat there;
  if (::fstatat(to_dir.get(), NameOf(target).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
    if (::unlinkat(from_dir.get(), NameOf(source).c_str(), 0) == 0) return true;
    *err = SystemError("cannot move", source, errno);
    return false;
  }
  if (::renameat(from_dir.get(), NameOf(source).c_str(), to_dir.get(),
                 NameOf(target).c_str()) != 0) {
    *err = SystemError("cannot move", source, errno);
    return false;
  }
  return true;
}

void DiskFileSystem::DropAside(std::pair<dev_t, ino_t> key) {
  const auto it = asides_.find(key);
  if (it == asides_.end()) return;
  // Empty unless a file swapped in could not be put back: then it stays.
  ::unlinkat(it->second.folder.get(), it->second.name.c_str(), AT_REMOVEDIR);
  asides_.erase(it);
}

DiskFileSystem::~DiskFileSystem() {
  while (!asides_.empty()) DropAside(asides_.begin()->first);
}

std::string DiskFileSystem::OwnAccount() { return std::to_string(::geteuid()); }

bool DiskFileSystem::IdentifyFolder(std::string_view path, FolderIdentity* identity,
                                    std::string* err) {
  const std::string native = NativePath(path);
  const ScopedFd folder(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!folder.valid() || ::fstat(folder.get(), &st) != 0) {
    *err = SystemError("cannot open folder", native, errno);
    return false;
  }
  // Where the open folder really lies, read from the descriptor itself.
  const std::string resolved = RealPath("/proc/self/fd/" + std::to_string(folder.get()));
  identity->path = resolved.empty() ? native : resolved;
  identity->id = "dev:" + std::to_string(st.st_dev) + ":ino:" + std::to_string(st.st_ino);
  return true;
}

bool DiskFileSystem::RemoveFile(std::string_view path, std::string* err) {
  const std::string native = NativePath(path);
  const ScopedFd dir = OpenTarget(FolderOf(native), err);
  if (!dir.valid()) return false;
  // unlinkat removes a link itself, never what it names.
  if (::unlinkat(dir.get(), NameOf(native).c_str(), 0) == 0) return true;
  *err = SystemError("cannot remove", native, errno);
  return false;
}

bool DiskFileSystem::RemoveFolder(std::string_view path, std::string* err) {
  const std::string native = NativePath(path);
  const ScopedFd dir = OpenTarget(FolderOf(native), err);
  if (!dir.valid()) return false;
  // The folder removed files through goes first, or the folder is not empty.
  struct stat st;
  if (!asides_.empty() &&
      ::fstatat(dir.get(), NameOf(native).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    DropAside({st.st_dev, st.st_ino});
  }
  if (::unlinkat(dir.get(), NameOf(native).c_str(), AT_REMOVEDIR) == 0) return true;
  *err = SystemError("cannot remove folder", native, errno);
  return false;
}

std::unique_ptr<TextStream> DiskFileSystem::OpenTextFile(std::string_view path,
                                                         std::string* err) {
  const std::string native = NativePath(path);
  bool is_folder = false;
  ScopedFd fd = OpenSource(native, &is_folder, err);
  if (!fd.valid()) return nullptr;
  if (is_folder) {
    *err = native + " is not a regular file";
    return nullptr;
  }
  return std::make_unique<FileTextStream>(std::move(fd));
}

bool DiskFileSystem::ReadFileStart(std::string_view path, std::size_t max,
                                   std::string* bytes, std::string* err) {
  const std::string native = NativePath(path);
  bool is_folder = false;
  const ScopedFd fd = OpenSource(native, &is_folder, err);
  if (!fd.valid()) return false;
  if (is_folder) {
    *err = native + " is not a regular file";
    return false;
  }
  bytes->assign(max, '\0');
  std::size_t have = 0;
  while (have < max) {
    const ssize_t n = ::read(fd.get(), bytes->data() + have, max - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = SystemError("cannot read", native, errno);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes->resize(have);
  return true;
}
