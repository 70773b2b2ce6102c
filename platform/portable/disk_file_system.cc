/*
 * Carries out file and folder operations on POSIX calls. Paths first go through NativePath; reads
 * of content then open through OpenSource and changes through OpenTarget, which is where the
 * limits from SetBounds take hold. A change then acts on a bare name relative to the opened
 * folder, so the folder cannot be exchanged between the check and the act. KindOf, FileExists,
 * FolderExists, MediaOf and IdentifyFolder look at the path alone, without limits. CopyFolder and
 * PlanCopy run the same walk in two modes and take their result from the pool.
 */
#include "platform/portable/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/portable/atomic_file.h"
#include "platform/portable/bounded_path.h"
#include "platform/portable/disk_walk.h"
#include "platform/portable/file_facts.h"
#include "platform/portable/file_stamps.h"
#include "platform/portable/file_text_stream.h"
#include "platform/portable/media_kind.h"
#include "platform/portable/system_error.h"
#include "platform/scratch_names.h"

namespace {

// stat follows links, so callers learn about what a link leads to, and a link to nothing counts as
// missing. An empty path does too, without asking the system.
bool StatPath(std::string_view path, struct stat* st) {
  const std::string native = NativePath(path);
  return !native.empty() && ::stat(native.c_str(), st) == 0;
}

}  // namespace

// One pass turns "\" into "/" and drops a separator that follows another, so at most one is left
// at the end. "/p\/a/" becomes "/p/a/" and then "/p/a", while "/" alone is kept by the size check.
// "." and ".." stay as they are.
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

// The read root is resolved through its links, but the write root is only normalised, since
// OpenTarget reaches folders below it by name. An empty write root makes OpenTarget refuse until a
// later call names one.
void DiskFileSystem::SetBounds(std::string_view read_root, std::string_view write_root) {
  bounded_ = true;
  copies_of_.Clear();
  // The delivery is compared by where it really lies, as each source is.
  read_root_ = RealPath(NativePath(read_root));
  // ReadBound() uses the empty string for "no limit", so a root that cannot be resolved must not
  // stay empty, or the failed lookup would lift the limit.
  if (read_root_.empty()) read_root_ = "/nonexistent/delivery/";  // reads nothing
  write_root_ = NativePath(write_root);
}

// The path is both the name to open, relative to the current folder, and the name for messages. A
// folder opens successfully too, so callers that want a file must check *is_folder.
ScopedFd DiskFileSystem::OpenSource(const std::string& path, bool* is_folder,
                                    std::string* err) {
  return OpenSourceAt(AT_FDCWD, path, path, ReadBound(), is_folder, err);
}

ScopedFd DiskFileSystem::OpenTarget(const std::string& folder, std::string* err) {
  // Without bounds the folder is opened by its plain path, and links on the way are followed.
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

// Devices, sockets and FIFOs come out as kOther, so kFile promises a regular file.
FileKind DiskFileSystem::KindOf(std::string_view path) {
  struct stat st;
  if (!StatPath(path, &st)) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kFile;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

// Wider than KindOf's kFile: anything that is there and is not a folder counts, a FIFO or device
// included.
bool DiskFileSystem::FileExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && !S_ISDIR(st.st_mode);
}

bool DiskFileSystem::FolderExists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

// Makes the last folder of the path only: its parent must exist, and a name already taken is a
// failure, even if a folder has it. The umask narrows the 0777.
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
  // OpenSource accepts folders, so they are turned away here, before the target's folder is
  // opened.
  if (is_folder) {
    *err = source + " is not a regular file";
    return false;
  }
  const ScopedFd dir = OpenTarget(FolderOf(target), err);
  if (!dir.valid()) return false;
  KnownContent known;
  // A single file has no place within a copied folder, so the observer is asked about it under the
  // empty name.
  const bool is_known = reports_.Known("", &known);
  // Stamps describe the source and the target together, so both ends must lie where change times
  // are kept.
  const bool stamping = KeepsChangeTimes(in.get()) && KeepsChangeTimes(dir.get());
  // The source is already open, so DiskSteps::OpenSource returns at once and never opens by the -1
  // and the empty name. The temporary strings live until this call returns, as long as DiskSteps
  // refers to them.
  return copier_.Copy(in.get(), -1, "", source, dir.get(), target, "", stamping,
                      is_known ? &known : nullptr, err);
}

bool DiskFileSystem::CopyFolder(std::string_view from, std::string_view to,
                                std::string* err) {
  DiskWalk layer(FolderWalk::Mode::kCopy, copier_, reports_, ReadBound());
  FolderWalk walk(FolderWalk::Mode::kCopy, layer, reports_, copies_of_);
  std::string why;
  CopyFailure failure = CopyFailure::kOther;
  // The root is set before the pool is made because the number of workers depends on it. With
  // workers_ at 4, a folder on a hard disk gets 4; a single file, or a folder on an optical disc,
  // gets 0 and is copied on this thread.
  const RootSource kind = layer.SetRoot(
      NativePath(from), NativePath(to),
      [this](const std::string& path, std::string* e) { return OpenTarget(path, e); },
      &why, &failure);
  // A disc drive reads one place at a time: two copies at once would make
  // it seek back and forth between them.
  CopyPool pool(kind == RootSource::kFolder && !layer.OnOpticalDisc() ? workers_ : 0);
  // A root that could not be set is not returned early: its reason and failure kind go into the
  // walk, and the result comes from Wait alone.
  walk.RunRoot(kind, pool, std::move(why), failure);
  // A folder copy goes on past a failing file and names the first failure.
  return pool.Wait(err);
}

bool DiskFileSystem::PlanCopy(std::string_view from, std::string_view to,
                              std::string* err) {
  // A plan copies no content, so it needs no threads; the pool is still what the walk runs with
  // and what Wait takes the result from.
  CopyPool pool(0);
  DiskWalk layer(FolderWalk::Mode::kPlan, copier_, reports_, ReadBound());
  FolderWalk walk(FolderWalk::Mode::kPlan, layer, reports_, copies_of_);
  std::string why;
  CopyFailure failure = CopyFailure::kOther;
  // A plan writes nothing: it never opens the target's folder to write.
  const RootSource kind =
      layer.SetRoot(NativePath(from), NativePath(to), nullptr, &why, &failure);
  walk.RunRoot(kind, pool, std::move(why), failure);
  return pool.Wait(err);
}

std::string DiskFileSystem::MediaOf(std::string_view path, unsigned* copy_workers) {
  // O_PATH needs no read permission on the folder itself and gives a descriptor that only
  // identifies it. If even that fails, the answer falls back to "local disk".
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
  // With the write root "/p", "/p/a" is tried this way, but "/pq" and "/p" itself are not. A
  // failure here is not final: its message is dropped, and OpenSource tries next and supplies the
  // error the caller sees.
  if (below_write_root) below = OpenTarget(native, &target_err);
  const ScopedFd folder =
      below.valid() ? std::move(below) : OpenSource(native, &is_folder, err);
  if (!folder.valid()) return false;
  // OpenTarget does not say what it opened, so is_folder is still false after it and the
  // descriptor itself is asked.
  if (below_write_root && !is_folder) {
    struct stat st;
    is_folder = ::fstat(folder.get(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  if (!is_folder) {
    *err = native + " is not a folder";
    return false;
  }
  // The stream takes over its descriptor and closedir closes it, so it gets one of its own through
  // "."; folder stays open for the fstatat calls below. A dup would share its read position, a new
  // open does not.
  DIR* dir = ::fdopendir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir == nullptr) {
    *err = SystemError("cannot read folder", native, errno);
    return false;
  }
  // Cleared only once the folder is open, so the failures above leave the caller's list as it was.
  entries->clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry e;
    e.name = std::string(name);
    struct stat st;
    // Without AT_SYMLINK_NOFOLLOW, the kind and size are those of what a link leads to. An entry
    // that cannot be looked at is still listed, with the kind and size a FolderEntry starts with.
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
    e.link = maybe_link &&
             ::fstatat(folder.get(), e.name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(lst.st_mode);
    // Asked for links only, and only when bounded; otherwise inside keeps its initial value.
    if (bounded_ && e.link) e.inside = ResolvesInside(folder.get(), e.name, read_root_);
    entries->push_back(std::move(e));
  }
  ::closedir(dir);
  // readdir gives no fixed order. Sorting by bytes makes listings repeatable and puts "B" before
  // "a".
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool DiskFileSystem::Inspect(std::string_view path, std::uint64_t expected_size,
                             FileFacts* facts, std::string* err) {
  *facts = FileFacts();
  const std::string native = NativePath(path);
  // After a failure the kind is chosen by errno as OpenTarget left it, so no call that could
  // change errno may come between.
  const ScopedFd dir = OpenTarget(FolderOf(native), err);
  if (!dir.valid()) {
    // A folder on the way that is gone leaves nothing below it; one that is
    // a link now leads to something that is not ours.
    if (errno != ENOENT) facts->kind = FileKind::kOther;
    return false;
  }
  return InspectAt(dir.get(), NameOf(native), native, expected_size, facts, err, nullptr);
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
  // The folder the file is set aside in may stay behind in dir after the file is gone; removal_
  // remembers it, so RemoveFolder can let go of it before removing dir.
  return removal_.RemoveIfUnchanged(dir.get(), NameOf(native), native, expected, facts,
                                    err);
}

std::string DiskFileSystem::ScratchToken() { return RunToken(); }

void DiskFileSystem::ClearScratch(std::string_view folder, std::string_view token) {
  std::string err;
  const ScopedFd dir = OpenTarget(NativePath(folder), &err);
  // Tidying up reports nothing: a folder that cannot be opened is left alone. An empty token names
  // no run, so it must not reach PutBack.
  if (!dir.valid() || token.empty()) return;
  // This run's own folder there is let go first, as RemoveFolder would.
  removal_.LetGo(dir.get());
  FileRemoval::PutBack(dir.get(), token);
}

bool DiskFileSystem::RenameFile(std::string_view from, std::string_view to,
                                std::string* err) {
  const std::string source = NativePath(from);
  const std::string target = NativePath(to);
  // Both folders are opened before anything moves, so a target that may not be written to leaves
  // the source where it is.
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
  // Only names that are not folders are moved. No call has failed at this point, so EISDIR is
  // supplied by hand for the message.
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
  // An existing file at the target is replaced in one step. Across file systems the rename fails,
  // and nothing here falls back to copying.
  if (::renameat(from_dir.get(), NameOf(source).c_str(), to_dir.get(),
                 NameOf(target).c_str()) != 0) {
    *err = SystemError("cannot move", source, errno);
    return false;
  }
  return true;
}

// The effective user rather than the real one, since that is who owns the files this process
// creates.
std::string DiskFileSystem::OwnAccount() { return std::to_string(::geteuid()); }

bool DiskFileSystem::IdentifyFolder(std::string_view path, FolderIdentity* identity,
                                    std::string* err) {
  const std::string native = NativePath(path);
  const ScopedFd folder(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  // If the open failed, fstat is not called, so errno still tells why.
  if (!folder.valid() || ::fstat(folder.get(), &st) != 0) {
    *err = SystemError("cannot open folder", native, errno);
    return false;
  }
  // Where the open folder really lies, read from the descriptor itself.
  const std::string resolved = RealPath("/proc/self/fd/" + std::to_string(folder.get()));
  // Without a usable /proc the path is given as asked for, links included.
  identity->path = resolved.empty() ? native : resolved;
  // Device and inode name the folder itself, so two paths that lead to it through different links
  // get the same id. Device 2049 and inode 12 give "dev:2049:ino:12".
  identity->id = "dev:" + std::to_string(st.st_dev) + ":ino:" + std::to_string(st.st_ino);
  return true;
}

// With flags of 0 unlinkat refuses a folder, so this cannot take the place of RemoveFolder.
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
  removal_.LetGoOfFolderIn(dir.get(), NameOf(native));
  // AT_REMOVEDIR succeeds on an empty folder only, so files still inside make this fail rather
  // than disappear.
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
  // The stream takes over the descriptor, which is why fd is not const here, and keeps the file
  // open after this method returns.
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
  // The buffer gets its full size up front, so max sets the memory used even for a tiny file. If a
  // read fails it keeps that size, so the bytes count only when the result is true.
  bytes->assign(max, '\0');
  std::size_t have = 0;
  // One read may return less than asked for. With max 8 and a 5-byte file, the first read may give
  // 5, the next asks for 3 more and gets 0, and the loop ends.
  while (have < max) {
    const ssize_t n = ::read(fd.get(), bytes->data() + have, max - have);
    // A signal interrupted the read before it gave any bytes, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = SystemError("cannot read", native, errno);
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Cuts off the zeros past the end of a short file, which is a success and not an error; an empty
  // file gives an empty string.
  bytes->resize(have);
  return true;
}
