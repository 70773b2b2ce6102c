#include "platform/win32/win32_record_store.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_text.h"

// Security: Add/Remove Programs runs the program copy kept here with
// administrator rights, and its uninstall deletes what a record names. The
// store's folders are made with access for administrators and SYSTEM alone
// (a protected DACL: nothing inherited from %ProgramData%, where every user
// may create folders); users may only read and run what is there. A folder on the way
// that is already there must be owned by administrators, SYSTEM or this account and be no
// reparse point; otherwise someone else could swap the records or the program, and
// nothing is kept.

namespace {

constexpr wchar_t kRecordFile[] = L"record.txt";
constexpr wchar_t kManifestFile[] = L"info.txt";
constexpr wchar_t kProgramFile[] = L"module-setup.exe";
// Full access for SYSTEM and the Administrators group, inherited by what is
// made inside; read and execute for users, so that Add/Remove Programs,
// started without elevation, can start the program copy and Windows can
// then ask for administrator rights.
constexpr wchar_t kStoreSddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

std::string Fail(std::string_view what, const std::wstring& path,
                 DWORD code = GetLastError()) {
  return std::string(what) + " " + ShownPath(path) + ": " + ErrorText(code);
}

bool ValidId(std::string_view id) {
  return !id.empty() && id.size() < 100 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-';
  });
}

// A security descriptor made from SDDL, freed when it goes.
class StoreSecurity {
 public:
  StoreSecurity() {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(kStoreSddl, SDDL_REVISION_1,
                                                         &descriptor_, nullptr);
  }
  ~StoreSecurity() {
    if (descriptor_) LocalFree(descriptor_);
  }
  StoreSecurity(const StoreSecurity&) = delete;
  StoreSecurity& operator=(const StoreSecurity&) = delete;
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return descriptor_ ? &attributes_ : nullptr;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

bool IsTrustedOwner(PSID owner) {
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
      IsWellKnownSid(owner, WinLocalSystemSid)) {
    return true;
  }
  // This account made it (an administrator whose folders it owns itself).
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  ScopedHandle own(token);
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return false;
  return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
}

// Checks that the folder |path| is a real folder, no reparse point, owned by
// someone trusted.
bool TrustedFolder(const std::wstring& path, std::string* err) {
  ScopedHandle folder(CreateFileW(
      path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) {
    *err = Fail("cannot open", path);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *err = ShownPath(path) + " is no plain folder; no install record is kept there";
    return false;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    *err = Fail("cannot read the owner of", path);
    return false;
  }
  const bool trusted = owner && IsTrustedOwner(owner);
  LocalFree(descriptor);
  if (!trusted) {
    *err = ShownPath(path) + " belongs to another user; no install record is kept there";
  }
  return trusted;
}

// Makes the folder |path| (protected when |security| is given) or checks the
// one that is there.
bool MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security,
                std::string* err) {
  if (!CreateDirectoryW(path.c_str(), security) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *err = Fail("cannot create folder", path);
    return false;
  }
  return TrustedFolder(path, err);
}

std::wstring Parent(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// Reads a whole plain file, never through a reparse point.
bool ReadWhole(const std::wstring& path, std::string* data, DWORD* code) {
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    *code = GetLastError();
    return false;
  }
  if (!IsPlainDiskFile(file.get())) {
    *code = ERROR_INVALID_NAME;
    return false;
  }
  data->clear();
  char buffer[1 << 16];
  DWORD n = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
    data->append(buffer, n);
  }
  *code = GetLastError();
  return n == 0;
}

// Writes |data| as the file |path|, atomically: a temporary file beside it,
// flushed, then renamed over it.
bool WriteWhole(const std::wstring& path, std::string_view data, std::string* err) {
  const std::wstring temp = path + L".new";
  {
    ScopedHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!file.valid()) {
      *err = Fail("cannot write", temp);
      return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written,
                   nullptr) ||
        written != data.size() || !FlushFileBuffers(file.get())) {
      *err = Fail("cannot write", temp);
      file.Close();
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = Fail("cannot write", path);
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

// Removes |path| now, or, when it is in use (the running program), at the
// next restart. Returns false when neither can be done.
bool RemoveNowOrAtRestart(const std::wstring& path, bool folder, bool* pending) {
  if (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  if (!MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return false;
  *pending = true;
  return true;
}

}  // namespace

std::wstring DefaultRecordFolder() {
  PWSTR data = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) != S_OK) {
    CoTaskMemFree(data);
    return {};
  }
  std::wstring path = std::wstring(data) + L"\\Quendrel\\Velmoric 1.0 Module Setup";
  CoTaskMemFree(data);
  return path;
}

Win32RecordStore::Win32RecordStore(std::wstring root, std::wstring program)
    : root_(std::move(root)), program_(std::move(program)) {}

bool Win32RecordStore::MakeRoot(std::string* err) {
  StoreSecurity security;
  if (!security.attributes()) {
    *err = "cannot make the record folder's access rights: " + ErrorText(GetLastError());
    return false;
  }
  // The vendor folder keeps %ProgramData%'s rights, as other programs of the
  // vendor may expect; the store inside it is closed to all but
  // administrators.
  return MakeFolder(Parent(root_), nullptr, err) &&
         MakeFolder(root_, security.attributes(), err);
}

bool Win32RecordStore::Save(std::string_view id, std::string_view text,
                            std::string_view manifest, std::string* err) {
  // Each file is flushed to the disk before it takes its name, which for the
  // record of tens of thousands of courses takes longer than a window may
  // keep anyone waiting: the writing goes on another thread while this one
  // answers the window.
  std::string failure;
  std::future<bool> saved;
  try {
    saved = std::async(std::launch::async,
                       [&] { return SaveNow(id, text, manifest, &failure); });
  } catch (const std::system_error&) {
    return SaveNow(id, text, manifest, err);
  }
  while (saved.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    pump_.Now();
  }
  const bool ok = saved.get();
  if (!ok) *err = failure;
  return ok;
}

bool Win32RecordStore::SaveNow(std::string_view id, std::string_view text,
                               std::string_view manifest, std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  if (!MakeRoot(err)) return false;
  const std::wstring folder = root_ + L"\\" + Widen(id);
  if (!MakeFolder(folder, nullptr, err)) return false;
  std::string program, manifest_text;
  DWORD code = 0;
  if (!ReadWhole(program_, &program, &code)) {
    *err = Fail("cannot read the program", program_, code);
    return false;
  }
  const std::wstring manifest_path = WinPath(manifest);
  if (!ReadWhole(manifest_path, &manifest_text, &code)) {
    *err = Fail("cannot read", manifest_path, code);
    return false;
  }
  // The record last: a record is there only with the means to take it off.
  return WriteWhole(folder + L"\\" + kProgramFile, program, err) &&
         WriteWhole(folder + L"\\" + kManifestFile, manifest_text, err) &&
         WriteWhole(folder + L"\\" + kRecordFile, text, err);
}

bool Win32RecordStore::Load(std::string_view id, std::string* text, bool* missing,
                            std::string* err) {
  if (missing) *missing = false;
  if (!ValidId(id)) {
    *err = "invalid record id";
    if (missing) *missing = true;
    return false;
  }
  const std::wstring folder = root_ + L"\\" + Widen(id);
  DWORD code = 0;
  if (!TrustedFolder(root_, err) || !TrustedFolder(folder, err) ||
      !ReadWhole(folder + L"\\" + kRecordFile, text, &code)) {
    const DWORD last = code ? code : GetLastError();
    if (missing) *missing = last == ERROR_FILE_NOT_FOUND || last == ERROR_PATH_NOT_FOUND;
    if (code) *err = Fail("cannot read the record in", folder, code);
    return false;
  }
  return true;
}

std::vector<std::string> Win32RecordStore::Ids() {
  std::vector<std::string> ids;
  std::string err;
  if (!TrustedFolder(root_, &err)) return ids;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((root_ + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return ids;
  do {
    const std::string name = Narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && ValidId(name) &&
        GetFileAttributesW(
            (root_ + L"\\" + found.cFileName + L"\\" + kRecordFile).c_str()) !=
            INVALID_FILE_ATTRIBUTES) {
      ids.push_back(name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool Win32RecordStore::Remove(std::string_view id, std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  const std::wstring folder = root_ + L"\\" + Widen(id);
  if (!TrustedFolder(root_, err) || !TrustedFolder(folder, err)) return false;
  bool pending = false;
  for (const wchar_t* name : {kRecordFile, kManifestFile}) {
    const std::wstring path = folder + L"\\" + name;
    if (!RemoveNowOrAtRestart(path, false, &pending)) {
      *err = Fail("cannot remove", path);
      return false;
    }
  }
  // A running program cannot be deleted, but it can be renamed: out of the
  // record's folder, so that an install of the same delivery before the
  // restart keeps its new copy.
  const std::wstring program = folder + L"\\" + kProgramFile;
  if (!DeleteFileW(program.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    const std::wstring parked = root_ + L"\\" + Widen(id) + L"-" +
                                std::to_wstring(GetTickCount64()) + L".removed";
    const std::wstring& doomed =
        MoveFileExW(program.c_str(), parked.c_str(), 0) ? parked : program;
    if (!RemoveNowOrAtRestart(doomed, false, &pending)) {
      *err = Fail("cannot remove", doomed);
      return false;
    }
  }
  // Folders left empty go too, now or right after the files at the restart;
  // one that still holds something stays (a restart cannot remove it).
  for (const std::wstring& path : {folder, root_, Parent(root_)}) {
    if (RemoveDirectoryW(path.c_str())) continue;
    if (!pending) break;
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  removal_pending_ = removal_pending_ || pending;
  return true;
}

std::string Win32RecordStore::UninstallCommand(std::string_view id, bool quiet) {
  if (!ValidId(id)) return {};
  return "\"" + Narrow(root_) + "\\" + std::string(id) + "\\" + Narrow(kProgramFile) +
         "\" /uninstall" + (quiet ? " /quiet" : "");
}
