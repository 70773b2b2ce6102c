#include "platform/portable/folder_record_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/portable/atomic_file.h"
#include "platform/portable/bounded_path.h"
#include "platform/portable/disk_file_system.h"

// Security: the store is written by an installer that runs as root and is
// read back by its uninstall, which deletes what a record names. Its folder
// is made beside the hive, which only root may change, and is opened name by
// name without following links; an id names exactly one folder in it.

namespace {

constexpr const char* kRecordFile = "record.txt";
constexpr const char* kManifestFile = "info.txt";
constexpr const char* kProgramFile = "module-setup";
// A cache beside the record: a later install of the delivery trusts what
// it says of the files in place as it trusts the record, so it is read
// only from the same trusted folder, and never through a link.
constexpr const char* kStampsFile = "stamps.txt";
// Held with flock by the run that reads or writes records. Only root can make
// a file in the store, so nobody else can take or hold the lock.
constexpr const char* kLockFile = "run.lock";
// What the run that holds the lock is about to change; see
// record/run_journal.h. Only root can make a file in the store.
constexpr const char* kJournalFile = "journal.txt";

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, std::string_view text, const std::string& what, std::string* err) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *err = Errno("cannot write " + what);
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool CopyFd(int from, int to, std::string* err, const std::string& what) {
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = Errno("cannot read " + what);
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(to, std::string_view(buffer, static_cast<std::size_t>(n)),
                  "the copy of " + what, err)) {
      return false;
    }
  }
}

// The stored file |name| in |dir|, open, when it may be kept as it is should
// it hold what would be written: a regular file of |size| bytes, this
// account's, with no permission beyond |mode|, and runnable by its owner
// when |mode| makes it so. Nobody else can have written such a file.
ScopedFd KeepableCopy(int dir, const char* name, unsigned mode, std::uint64_t size) {
  ScopedFd file(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & 07777 & ~mode) != 0 ||
      ((mode & 0100) != 0 && (st.st_mode & 0100) == 0) ||
      static_cast<std::uint64_t>(st.st_size) != size) {
    return ScopedFd();
  }
  return file;
}

// Reads |size| bytes of |fd| from |offset| into |buffer|; false when fewer
// are there.
bool ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n =
        ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether |fd| holds exactly the |size| bytes that |part| gives: called with
// a buffer, its length and the offset of those bytes, it fills the buffer, or
// returns false.
template <typename Part>
bool HoldsExactly(int fd, std::uint64_t size, const Part& part) {
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<char> stored(kChunk), wanted(kChunk);
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    if (!ReadAt(fd, stored.data(), n, done) || !part(wanted.data(), n, done) ||
        std::memcmp(stored.data(), wanted.data(), n) != 0) {
      return false;
    }
    done += n;
  }
  char past;
  return ::pread(fd, &past, 1, static_cast<off_t>(size)) == 0;
}

// A stored copy that already holds what would be written is left as it is:
// a reinstall by the same program of an unchanged delivery writes nothing
// and waits for no flush to disk.
bool KeptAsItIs(int dir, const char* name, unsigned mode, int source) {
  struct stat st {};
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const ScopedFd kept = KeepableCopy(dir, name, mode, size);
  // By offset: a copy that follows still reads |source| from its start.
  return kept.valid() && HoldsExactly(kept.get(), size,
                                      [&](char* buffer, std::size_t n, std::uint64_t at) {
                                        return ReadAt(source, buffer, n, at);
                                      });
}

bool KeptAsItIs(int dir, const char* name, unsigned mode, std::string_view text) {
  const ScopedFd kept = KeepableCopy(dir, name, mode, text.size());
  return kept.valid() && HoldsExactly(kept.get(), text.size(),
                                      [&](char* buffer, std::size_t n, std::uint64_t at) {
                                        std::memcpy(buffer, text.data() + at, n);
                                        return true;
                                      });
}

// Reads the stored file open as |fd|, |what| for messages, into |text|:
// a regular file no longer than any record.
bool ReadStored(int fd, const std::string& what, std::string* text, std::string* err) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = what + " is no regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxRecordBytes) {
    *err = what + " is longer than any install writes";
    return false;
  }
  text->clear();
  // Read in one piece, not grown through copies: a record of a large
  // delivery runs to megabytes.
  text->reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = Errno("cannot read " + what);
      return false;
    }
    if (n == 0) return true;
    if (text->size() + static_cast<std::size_t>(n) > kMaxRecordBytes) {
      *err = what + " is longer than any install writes";
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteCopy(int dir, const std::string& folder, const char* name, int source,
               unsigned mode, const std::string& what, std::string* err) {
  if (KeptAsItIs(dir, name, mode, source)) return true;
  AtomicFile file;
  return file.Open(dir, folder + "/" + name, mode, err) &&
         CopyFd(source, file.fd(), err, what) && file.Commit(true, err);
}

// A store folder must be this account's and writable by it alone: the
// uninstall runs what it holds. One made with a loose umask is tightened.
bool Trusted(const ScopedFd& dir, const std::string& path, std::string* err) {
  if (!dir.valid()) return false;
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) {
    *err = Errno("cannot look at " + path);
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *err = path + " belongs to another user; no install record is kept there";
    return false;
  }
  if ((st.st_mode & 022) != 0 && ::fchmod(dir.get(), st.st_mode & 0755) != 0) {
    *err = Errno("cannot close " + path + " to other users");
    return false;
  }
  return true;
}

}  // namespace

std::string ShellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string RecordFolderFor(const std::string& hive) { return hive + ".records"; }

FolderRecordStore::FolderRecordStore(std::string root, std::string program,
                                     std::string hive, std::string delivery)
    : root_(std::move(root)),
      program_(std::move(program)),
      hive_(std::move(hive)),
      delivery_(std::move(delivery)) {}

ScopedFd FolderRecordStore::OpenRoot(bool make, std::string* err) {
  if (!make) {
    ScopedFd root = OpenFolderBelow(root_, root_, err);
    return Trusted(root, root_, err) ? std::move(root) : ScopedFd();
  }
  const std::string parent = FolderOf(root_);
  ScopedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) {
    *err = Errno("cannot open " + parent);
    return ScopedFd();
  }
  ScopedFd root = MakeFolderAt(parent_fd.get(), NameOf(root_), root_, err);
  return Trusted(root, root_, err) ? std::move(root) : ScopedFd();
}

LockState FolderRecordStore::TryLock(std::string* err) {
  if (lock_.valid()) return LockState::kHeld;
  // The holder of the last record takes the lock file and the store's folder
  // away when it lets go (see Unlock): a lock taken on a file that is no
  // longer the store's is given up and taken again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    ScopedFd root = OpenRoot(true, err);
    if (!root.valid()) return LockState::kFailed;
    ScopedFd file(::openat(root.get(), kLockFile,
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // The folder went between opening it and making the lock file in it:
    // the store is made again.
    if (!file.valid() && errno == ENOENT) continue;
    struct stat held {};
    if (!file.valid() || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
      *err = Errno("cannot open the lock file in " + root_);
      return LockState::kFailed;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) return LockState::kBusy;
      *err = Errno("cannot lock " + root_ + "/" + kLockFile);
      return LockState::kFailed;
    }
    struct stat named {
    }, folder{}, folder_named{};
    if (::fstatat(root.get(), kLockFile, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        ::fstat(root.get(), &folder) == 0 && ::stat(root_.c_str(), &folder_named) == 0 &&
        folder.st_ino == folder_named.st_ino && folder.st_dev == folder_named.st_dev) {
      lock_ = std::move(file);
      return LockState::kHeld;
    }
  }
  *err = "the lock file in " + root_ + " keeps changing";
  return LockState::kFailed;
}

void FolderRecordStore::Unlock() {
  if (!lock_.valid()) return;
  // Nothing is left behind by the last record's uninstall: the lock file and
  // the store's folder go, while the lock is still held.
  if (Ids().empty()) {
    std::string err;
    if (ScopedFd root = OpenRoot(false, &err); root.valid()) {
      ::unlinkat(root.get(), kLockFile, 0);
      const std::string parent = FolderOf(root_);
      ScopedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent_fd.valid()) {
        ::unlinkat(parent_fd.get(), NameOf(root_).c_str(), AT_REMOVEDIR);
      }
    }
  }
  lock_.Close();
}

bool FolderRecordStore::Save(std::string_view id, std::string_view text,
                             std::string_view manifest, std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  ScopedFd root = OpenRoot(true, err);
  if (!root.valid()) return false;
  const std::string folder = root_ + "/" + std::string(id);
  ScopedFd dir = MakeFolderAt(root.get(), std::string(id), folder, err);
  if (!Trusted(dir, folder, err)) return false;
  // What a save killed midway left in this folder of the installer's own.
  AtomicFile::SweepStale(dir.get());

  // The program and the manifest first: a record is there only with the
  // means to take it off.
  ScopedFd program(::open(program_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!program.valid()) {
    *err = Errno("cannot read the program " + program_);
    return false;
  }
  // The uninstall may be running from this very copy: it is replaced, never
  // written in place.
  if (!WriteCopy(dir.get(), folder, kProgramFile, program.get(), 0755, program_, err)) {
    return false;
  }
  const std::string manifest_path = NativePath(manifest);
  bool is_folder = false;
  ScopedFd source = OpenSourceAt(AT_FDCWD, manifest_path, manifest_path,
                                 RealPath(delivery_), &is_folder, err);
  if (!source.valid()) return false;
  if (is_folder) {
    *err = manifest_path + " is a folder";
    return false;
  }
  if (!WriteCopy(dir.get(), folder, kManifestFile, source.get(), 0644, manifest_path,
                 err)) {
    return false;
  }
  if (KeptAsItIs(dir.get(), kRecordFile, 0644, text)) return true;
  AtomicFile record;
  if (!record.Open(dir.get(), folder + "/" + kRecordFile, 0644, err)) return false;
  return WriteAll(record.fd(), text, "the record " + folder, err) &&
         record.Commit(true, err);
}

bool FolderRecordStore::Load(std::string_view id, std::string* text, bool* missing,
                             std::string* err) {
  if (missing) *missing = false;
  const std::string folder = root_ + "/" + std::string(id);
  ScopedFd dir = ValidId(id) ? OpenFolderBelow(root_, folder, err) : ScopedFd();
  if (!ValidId(id)) *err = "invalid record id";
  if (dir.valid() && !Trusted(dir, folder, err)) return false;
  ScopedFd file(dir.valid() ? ::openat(dir.get(), kRecordFile,
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                            : -1);
  if (!file.valid()) {
    const int code = errno;
    if (dir.valid()) *err = Errno("cannot read the record " + folder);
    // Missing only when nothing stands there: a link or a file in the
    // record folder's place is a record that cannot be read.
    struct stat st {};
    if (missing) {
      *missing = dir.valid() ? code == ENOENT
                             : ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT;
    }
    return false;
  }
  return ReadStored(file.get(), "the record " + folder, text, err);
}

bool FolderRecordStore::SaveStamps(std::string_view id, std::string_view text,
                                   std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  const std::string folder = root_ + "/" + std::string(id);
  ScopedFd dir = OpenFolderBelow(root_, folder, err);
  if (!Trusted(dir, folder, err)) return false;
  if (KeptAsItIs(dir.get(), kStampsFile, 0644, text)) return true;
  AtomicFile stamps;
  if (!stamps.Open(dir.get(), folder + "/" + kStampsFile, 0644, err)) return false;
  return WriteAll(stamps.fd(), text, "the stamps in " + folder, err) &&
         stamps.Commit(/*durable=*/false, err);
}

bool FolderRecordStore::LoadStamps(std::string_view id, std::string* text) {
  if (!ValidId(id)) return false;
  const std::string folder = root_ + "/" + std::string(id);
  std::string err;
  ScopedFd dir = OpenFolderBelow(root_, folder, &err);
  if (!Trusted(dir, folder, &err)) return false;
  const ScopedFd file(
      ::openat(dir.get(), kStampsFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return file.valid() && ReadStored(file.get(), "the stamps in " + folder, text, &err);
}

bool FolderRecordStore::StartJournal(std::string_view text, std::string* err) {
  journal_.Close();
  ScopedFd root = OpenRoot(true, err);
  if (!root.valid()) return false;
  ScopedFd file(
      ::openat(root.get(), kJournalFile,
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = Errno("cannot write the journal in " + root_);
    return false;
  }
  // Flushed with its name before the run changes anything.
  if (!WriteAll(file.get(), text, "the journal in " + root_, err)) return false;
  if (::fsync(file.get()) != 0 || ::fsync(root.get()) != 0) {
    *err = Errno("cannot write the journal in " + root_);
    return false;
  }
  journal_ = std::move(file);
  return true;
}

bool FolderRecordStore::AddToJournal(std::string_view text, bool durable,
                                     std::string* err) {
  if (!journal_.valid()) {
    *err = "no journal was started";
    return false;
  }
  if (!WriteAll(journal_.get(), text, "the journal in " + root_, err)) return false;
  if (durable && ::fdatasync(journal_.get()) != 0) {
    *err = Errno("cannot write the journal in " + root_);
    return false;
  }
  return true;
}

bool FolderRecordStore::ResumeJournal(std::size_t keep, std::string* err) {
  journal_.Close();
  ScopedFd root = OpenRoot(false, err);
  if (!root.valid()) return false;
  ScopedFd file(
      ::openat(root.get(), kJournalFile, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) < keep ||
      ::ftruncate(file.get(), static_cast<off_t>(keep)) != 0 ||
      ::lseek(file.get(), 0, SEEK_END) < 0) {
    *err = Errno("cannot write the journal in " + root_);
    return false;
  }
  journal_ = std::move(file);
  return true;
}

bool FolderRecordStore::LoadJournal(std::string* text, std::string* err) {
  err->clear();
  struct stat st {};
  if (::lstat(root_.c_str(), &st) != 0 && errno == ENOENT) return false;
  ScopedFd root = OpenRoot(false, err);
  if (!root.valid()) return false;
  const ScopedFd file(
      ::openat(root.get(), kJournalFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno != ENOENT) *err = Errno("cannot read the journal in " + root_);
    return false;
  }
  return ReadStored(file.get(), "the journal in " + root_, text, err);
}

bool FolderRecordStore::EndJournal(std::string* err) {
  journal_.Close();
  ScopedFd root = OpenRoot(false, err);
  if (!root.valid()) return false;
  if (::unlinkat(root.get(), kJournalFile, 0) != 0 && errno != ENOENT) {
    *err = Errno("cannot remove the journal in " + root_);
    return false;
  }
  return true;
}

std::vector<std::string> FolderRecordStore::Ids() {
  std::vector<std::string> ids;
  std::string err;
  ScopedFd root = OpenFolderBelow(root_, root_, &err);
  if (!Trusted(root, root_, &err)) return ids;
  DIR* listing = ::fdopendir(::dup(root.get()));
  if (!listing) return ids;
  // A link or a FIFO under a record's name is listed too (ListedAsRecord).
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat folder {
    }, record{};
    if (!ValidId(name) ||
        ::fstatat(root.get(), name.c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    const bool plain_folder = S_ISDIR(folder.st_mode);
    const bool holds_record =
        plain_folder && ::fstatat(root.get(), (name + "/" + kRecordFile).c_str(), &record,
                                  AT_SYMLINK_NOFOLLOW) == 0;
    if (ListedAsRecord(name, plain_folder, holds_record)) ids.push_back(name);
  }
  ::closedir(listing);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool FolderRecordStore::Remove(std::string_view id, std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  ScopedFd root = OpenFolderBelow(root_, root_, err);
  if (!root.valid()) return false;
  const std::string folder = root_ + "/" + std::string(id);
  ScopedFd dir = OpenFolderBelow(root_, folder, err);
  if (!dir.valid()) return false;
  AtomicFile::SweepStale(dir.get());
  // The record goes first: a store that keeps a copy is still consistent.
  for (const char* name : {kRecordFile, kStampsFile, kManifestFile, kProgramFile}) {
    if (::unlinkat(dir.get(), name, 0) != 0 && errno != ENOENT) {
      *err = Errno("cannot remove " + folder + "/" + name);
      return false;
    }
  }
  if (::unlinkat(root.get(), std::string(id).c_str(), AT_REMOVEDIR) != 0) {
    *err = Errno("cannot remove " + folder);
    return false;
  }
  // The store's own folder goes with its last record.
  const std::string parent = FolderOf(root_);
  ScopedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.valid()) ::unlinkat(parent_fd.get(), NameOf(root_).c_str(), AT_REMOVEDIR);
  return true;
}

std::string FolderRecordStore::Command(std::string_view id, EntryCommand run) {
  // Deployment tools run this through sh: every path is one quoted word,
  // whatever the folders' names hold.
  return ShellQuoted(root_ + "/" + std::string(id) + "/" + kProgramFile) +
         " --registry " + ShellQuoted(hive_) +
         (run == EntryCommand::kRepair           ? " --repair"
          : run == EntryCommand::kQuietUninstall ? " --uninstall --quiet"
                                                 : " --uninstall");
}
