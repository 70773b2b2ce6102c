#include "platform/win32/win32_file_system.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/buffered_text_stream.h"
#include "platform/copy_pool.h"
#include "platform/scratch_names.h"
#include "platform/win32/file_copy.h"
#include "platform/win32/file_hash.h"
#include "platform/win32/file_owner.h"
#include "platform/win32/process_token.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/temporary_file.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_walk.h"
#include "platform/win32/windows_api.h"

namespace {

DWORD Attributes(std::string_view path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(WinPath(path).c_str());
}

// Whether |path| is a "\\?\X:\" path: the file system takes it literally, so
// it names a file or folder on a disk and never a device.
bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 7 && path.starts_with(L"\\\\?\\") && path[5] == L':' &&
         path[6] == L'\\';
}

// The kind of drive |path| lies on, as MediaOf names it.
std::string DriveKind(const std::wstring& path) {
  std::wstring root(path.size() + 1, L'\0');
  if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return "local disk";
  }
  switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_CDROM:
      return "optical disc";
    case DRIVE_REMOTE:
      return "network share";
    case DRIVE_REMOVABLE:
      return "removable disk";
    default:
      return "local disk";
  }
}

// The copy threads for a folder copy from a drive of |kind|: none from a
// disc, whose drive reads one place at a time, so that two copies at once
// would make it seek back and forth.
unsigned CopyWorkers(const std::string& kind) {
  return kind == "optical disc" ? 0 : CopyPool::DefaultWorkers();
}

// The user's temporary folder; empty when it cannot be found.
std::wstring TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return n == 0 || n > MAX_PATH ? std::wstring() : std::wstring(buffer, n);
}

class Win32TextStream : public BufferedTextStream {
 public:
  explicit Win32TextStream(HANDLE file) : file_(file) {}

 protected:
  long ReadBytes(char* buffer, std::size_t size, std::string* err) override {
    DWORD n = 0;
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) {
      *err = ErrorText(GetLastError());
      return -1;
    }
    return static_cast<long>(n);
  }
  bool CloseFile(std::string* err) override {
    if (file_.Close()) return true;
    *err = ErrorText(GetLastError());
    return false;
  }

 private:
  ScopedHandle file_;
};

}  // namespace

Win32FileSystem::Win32FileSystem(AccessProbe& access) : access_(access) {}

void Win32FileSystem::SetBounds(std::string_view read_root, std::string_view write_root) {
  const std::wstring read = WinPath(read_root), write = WinPath(write_root);
  guard_.SetBounds(read, write);
  copies_of_.Clear();
  {
    const std::lock_guard<std::mutex> lock(own_account_mutex_);
    write_root_ = write;
    own_account_.clear();
  }
  // The read root's files are listed once only while nothing is written
  // directly into it: an install writes below a product folder that is not
  // the delivery, nor holds it.
  const bool unchanging =
      !read.empty() && !write.empty() && !LiesBelow(write, read, /*or_equal=*/true);
  read_root_files_.Reset(unchanging ? read : std::wstring());
}

FileKind Win32FileSystem::KindOf(std::string_view path) {
  if (path.empty()) return FileKind::kMissing;
  const std::wstring wide = WinPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return FileKind::kMissing;
    }
  } else if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsDrivePath(wide)) {
    // No link and no device: the attributes tell all, without opening it.
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::kFolder : FileKind::kFile;
  }
  // A link, a device name or a path not on a drive, whose attributes do not
  // tell what it is: open it, following links, and ask the handle.
  ScopedHandle file(
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return FileKind::kMissing;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FileKind::kOther;
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info)) {
    return FileKind::kMissing;
  }
  return info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::kFolder
                                                        : FileKind::kFile;
}

bool Win32FileSystem::FileExists(std::string_view path) {
  if (path.empty()) return false;
  if (const std::optional<bool> listed =
          read_root_files_.HasFile(WinPath(path), [this] { Pump(); }))
    return *listed;
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::FolderExists(std::string_view path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::CreateFolder(std::string_view path, std::string* err) {
  const std::wstring wide = WinPath(path);
  if (!guard_.MayWriteFolder(wide, err)) return false;
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  *err = FailureText("cannot create folder", wide);
  return false;
}

bool Win32FileSystem::CopyFile(std::string_view from, std::string_view to,
                               std::string* err) {
  const std::wstring target = WinPath(to);
  if (!guard_.MayWriteFile(target, err)) return false;
  return copier_.Copy(WinPath(from), nullptr, target, /*resolve=*/true, "", nullptr,
                      nullptr, err);
}

bool Win32FileSystem::CopyFolder(std::string_view from, std::string_view to,
                                 std::string* err) {
  const std::wstring source = WinPath(from);
  const std::wstring target = WinPath(to);
  Win32Walk layer(FolderWalk::Mode::kCopy, guard_, probe_, copier_, reports_, pump_,
                  access_);
  FolderWalk walk(FolderWalk::Mode::kCopy, layer, reports_, copies_of_);
  std::string why;
  CopyFailure failure = CopyFailure::kOther;
  const RootSource kind = layer.SetRoot(source, target, &why, &failure);
  if (kind != RootSource::kUnopened && !guard_.MayWriteFile(target, err)) return false;
  // The window's thread walks the folder and answers the window while other
  // threads copy; from a disc, whose drive reads one place at a time, the
  // files are copied one after another on the window's thread.
  CopyPool pool(kind == RootSource::kFolder ? CopyWorkers(DriveKind(source)) : 0,
                [this] { pump_.Now(); });
  if (kind == RootSource::kFolder && reports_.listening()) {
    // Files below may be left unread only where every folder from the
    // product folder (unbounded: the copy's own target) down lets only
    // administrators change it.
    std::wstring write_root;
    {
      const std::lock_guard<std::mutex> lock(own_account_mutex_);
      write_root = write_root_;
    }
    layer.SetRootOnlyAdministrators(ChainOnlyAdministrators(
        access_, write_root.empty() ? target : write_root, target));
  }
  walk.RunRoot(kind, pool, std::move(why), failure);
  return pool.Wait(err);
}

bool Win32FileSystem::PlanCopy(std::string_view from, std::string_view to,
                               std::string* err) {
  CopyPool pool(0);
  Win32Walk layer(FolderWalk::Mode::kPlan, guard_, probe_, copier_, reports_, pump_,
                  access_);
  FolderWalk walk(FolderWalk::Mode::kPlan, layer, reports_, copies_of_);
  std::string why;
  CopyFailure failure = CopyFailure::kOther;
  const RootSource kind = layer.SetRoot(WinPath(from), WinPath(to), &why, &failure);
  walk.RunRoot(kind, pool, std::move(why), failure);
  return pool.Wait(err);
}

std::string Win32FileSystem::MediaOf(std::string_view path, unsigned* copy_workers) {
  const std::string kind = DriveKind(WinPath(path));
  *copy_workers = CopyWorkers(kind);
  return kind;
}

bool Win32FileSystem::ListFolder(std::string_view path, std::vector<FolderEntry>* entries,
                                 std::string* err) {
  const std::wstring folder = WinPath(path);
  // Below the write root through no reparse point, or inside the read root.
  std::string not_written;
  if (!guard_.MayWriteFolder(folder, &not_written) && !guard_.MayList(folder, err)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = ShownPath(folder) + " is not a folder";
    return false;
  }
  WIN32_FIND_DATAW entry;
  const ScopedFind find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find.valid()) {
    *err = FailureText("cannot read folder", folder);
    return false;
  }
  entries->clear();
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry e;
    e.name = Narrow(name);
    const DWORD a = entry.dwFileAttributes;
    e.kind = (a & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder
             : (a & FILE_ATTRIBUTE_DEVICE)  ? FileKind::kOther
                                            : FileKind::kFile;
    if (e.kind == FileKind::kFile) {
      e.size =
          (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    }
    std::string outside;
    // Only a reparse point that names another place is a link: a
    // deduplicated or cloud file is a reparse point too, and is the file it
    // shows.
    e.link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
             IsReparseTagNameSurrogate(entry.dwReserved0);
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) && guard_.bounded()) {
      e.inside = guard_.MayList(folder + L"\\" + name, &outside);
    }
    entries->push_back(std::move(e));
  } while (FindNextFileW(find.get(), &entry));
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool Win32FileSystem::Inspect(std::string_view path, std::uint64_t expected_size,
                              FileFacts* facts, std::string* err) {
  return InspectHeld(path, expected_size, 0, facts, err, nullptr);
}

bool Win32FileSystem::RemoveFileIfUnchanged(std::string_view path,
                                            const FileFacts& expected, FileFacts* facts,
                                            std::string* err) {
  // The file is opened for deletion too, sharing only reading: while it is
  // checked nobody can write to it, rename it or put another in its place,
  // and it is removed through the same handle.
  ScopedHandle file;
  if (!InspectHeld(path, expected.size, DELETE, facts, err, &file)) return false;
  const std::wstring wide = WinPath(path);
  if (facts->kind != FileKind::kFile ||
      (!expected.owner.empty() && facts->owner != expected.owner) ||
      facts->size != expected.size || facts->sha256 != expected.sha256) {
    *err = ShownPath(wide) + " is not what was installed";
    return false;
  }
  FILE_DISPOSITION_INFO dispose = {TRUE};
  if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose,
                                  sizeof dispose)) {
    *err = FailureText("cannot remove", wide);
    return false;
  }
  return true;
}

bool Win32FileSystem::InspectHeld(std::string_view path, std::uint64_t expected_size,
                                  DWORD access, FileFacts* facts, std::string* err,
                                  ScopedHandle* held) {
  *facts = FileFacts();
  const std::wstring wide = WinPath(path);
  if (!guard_.MayWriteFile(wide, err)) {
    // A link on the way leads to what is not ours: it is not gone.
    facts->kind = FileKind::kOther;
    return false;
  }
  // The name itself is not followed either: a link there is opened as itself
  // and refused below. Only reading is shared, so that nobody writes to a
  // file while it is read; backup semantics open a folder as well.
  ScopedHandle file(CreateFileW(wide.c_str(), GENERIC_READ | access, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT |
                                    FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    *err = FailureText("cannot open", wide);
    // What is there but cannot be opened (held open by a program that
    // writes to it, or closed to this account) is told apart from nothing,
    // so that it is not taken for gone.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      facts->kind = attributes == INVALID_FILE_ATTRIBUTES ||
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                        ? FileKind::kOther
                    : attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::kFolder
                                                            : FileKind::kFile;
    }
    return false;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    facts->kind = FileKind::kOther;
    *err = ShownPath(wide) + " is not a regular file";
    return false;
  }
  // Two short queries: the fuller one also asks for the volume's serial
  // number, which no file here needs.
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard,
                                    sizeof standard)) {
    *err = FailureText("cannot read", wide);
    return false;
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    facts->kind = FileKind::kOther;
    *err = ShownPath(wide) + " is a link; not followed";
    return false;
  }
  const bool folder = basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  facts->kind = folder ? FileKind::kFolder : FileKind::kFile;
  if (!folder) facts->size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  DWORD code = 0;
  std::string who;
  facts->owner = OwnerAndAccessOf(file.get(), &facts->loose, &who, &code);
  if (facts->loose) facts->why_loose = who;
  if (facts->owner.empty()) {
    *err = "cannot read the owner of " + ShownPath(wide) + ": " + ErrorText(code);
    return false;
  }
  // Only a file of the expected size is read: one that is not what was
  // written is told by its size alone, however large it was made.
  if (folder || facts->size != expected_size) {
    if (held) *held = std::move(file);
    return true;
  }
  if (!HashRead(
          file.get(), facts->size, wide, [this] { Pump(); }, &facts->sha256, err))
    return false;
  if (held) *held = std::move(file);
  return true;
}

std::string Win32FileSystem::OwnAccount() {
  const std::lock_guard<std::mutex> lock(own_account_mutex_);
  if (!own_account_.empty()) return own_account_;
  // The file system records the owner, and it is asked where the writes go:
  // on a local disk that is the token's default owner, but a network share
  // records the account the server knows. Without a write root, or where it
  // cannot be asked yet, the temporary folder answers, and then the token;
  // only the write root's answer is kept while there is one.
  std::string owner = NewFileOwner(write_root_);
  if (owner.empty()) {
    owner = NewFileOwner(TemporaryFolder());
    if (owner.empty()) owner = TokenOwnerText();
    if (!write_root_.empty()) return owner;
  }
  own_account_ = owner;
  return owner;
}

bool Win32FileSystem::IdentifyFolder(std::string_view path, FolderIdentity* identity,
                                     std::string* err) {
  const std::wstring wide = WinPath(path);
  // Links are followed: the identity is the folder's that the path leads to.
  ScopedHandle folder(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
  if (!folder.valid()) {
    *err = FailureText("cannot open folder", wide);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder.get(), &info)) {
    *err = FailureText("cannot read folder", wide);
    return false;
  }
  if (GetFileType(folder.get()) != FILE_TYPE_DISK ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *err = ShownPath(wide) + " is not a folder";
    return false;
  }
  const std::wstring final_path = probe_.FinalPath(folder.get());
  if (final_path.empty()) {
    *err = "cannot find where " + ShownPath(wide) + " lies: " + ErrorText(GetLastError());
    return false;
  }
  // A volume's serial number and a file's index on it name one folder
  // however it is reached: by a link, a short name, another drive letter.
  char id[48];
  std::snprintf(id, sizeof id, "vol:%08lX:file:%08lX%08lX", info.dwVolumeSerialNumber,
                info.nFileIndexHigh, info.nFileIndexLow);
  identity->path = ShownPath(final_path);
  identity->id = id;
  return true;
}

bool Win32FileSystem::RemoveFile(std::string_view path, std::string* err) {
  const std::wstring file = WinPath(path);
  if (!guard_.MayWriteFile(file, err)) return false;
  // DeleteFileW removes a link itself, never what it names.
  if (DeleteFileW(file.c_str())) return true;
  *err = FailureText("cannot remove", file);
  return false;
}

std::string Win32FileSystem::ScratchToken() { return RunToken(); }

bool Win32FileSystem::RenameFile(std::string_view from, std::string_view to,
                                 std::string* err) {
  const std::wstring source = WinPath(from);
  const std::wstring target = WinPath(to);
  if (!guard_.MayWriteFile(source, err) || !guard_.MayWriteFile(target, err))
    return false;
  // The names themselves move: a link is moved as a link, never followed.
  const DWORD there = GetFileAttributesW(source.c_str());
  if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY) &&
      !(there & FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetLastError(ERROR_ACCESS_DENIED);
    *err = FailureText("cannot move", source);
    return false;
  }
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *err = FailureText("cannot move", source);
  return false;
}

void Win32FileSystem::ClearScratch(std::string_view folder, std::string_view token) {
  if (token.empty()) return;
  const std::wstring path = WinPath(folder);
  std::string err;
  if (!guard_.MayWriteFile(path + L"\\x", &err)) return;
  // Only the temporary copies of that run: a file is removed here through
  // its handle once the checks are done, so nothing else is set aside.
  const std::wstring pattern = path + L"\\" + Widen(ScratchPrefix(token)) + L"*.part";
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> names;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(entry.cFileName);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  for (const std::wstring& name : names) DeleteFileW((path + L"\\" + name).c_str());
}

bool Win32FileSystem::RemoveFolder(std::string_view path, std::string* err) {
  const std::wstring folder = WinPath(path);
  if (!guard_.MayWriteFile(folder, err)) return false;
  if (RemoveDirectoryW(folder.c_str())) return true;
  *err = FailureText("cannot remove folder", folder);
  return false;
}

std::unique_ptr<TextStream> Win32FileSystem::OpenTextFile(std::string_view path,
                                                          std::string* err) {
  const std::wstring wide = WinPath(path);
  HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *err = FailureText("cannot open", wide);
    return nullptr;
  }
  auto stream = std::make_unique<Win32TextStream>(file);
  if (!guard_.MayRead(file, wide, /*resolve=*/true, err)) return nullptr;
  return stream;
}

bool Win32FileSystem::ReadFileStart(std::string_view path, std::size_t max,
                                    std::string* bytes, std::string* err) {
  const std::wstring wide = WinPath(path);
  ScopedHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    *err = FailureText("cannot open", wide);
    return false;
  }
  // The guard refuses what is no file on disk, a device or a pipe that could
  // block a read forever.
  if (!guard_.MayRead(file.get(), wide, /*resolve=*/true, err)) return false;
  bytes->assign(max, '\0');
  std::size_t have = 0;
  while (have < max) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(max - have, 1 << 20));
    if (!ReadFile(file.get(), bytes->data() + have, ask, &n, nullptr)) {
      *err = FailureText("cannot read", wide);
      return false;
    }
    if (n == 0) break;
    have += n;
  }
  bytes->resize(have);
  return true;
}
