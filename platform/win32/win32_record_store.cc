#include "platform/win32/win32_record_store.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/win32/file_owner.h"
#include "platform/win32/plain_disk_file.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/temporary_file.h"
#include "platform/win32/win32_event_log.h"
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
// A cache beside the record (record/record_stamps.h): a later install
// trusts what it says of the files in place as it trusts the record, so it
// is read only from the same trusted folder.
constexpr wchar_t kStampsFile[] = L"stamps.txt";
// Held open, sharing nothing, by the run that holds the run lock.
constexpr wchar_t kLockFile[] = L"run.lock";
// What the run that holds the lock is about to change (record/run_journal.h),
// in the store's folder, which only administrators and SYSTEM may write to.
constexpr wchar_t kJournalFile[] = L"journal.txt";
// How often, and how far apart, the lock file is tried while the run that
// held it last takes it away.
constexpr int kLockAttempts = 20;
constexpr DWORD kLockRetryMs = 5;
// Full access for SYSTEM and the Administrators group, inherited by what is
// made inside; read and execute for users, so that Add/Remove Programs,
// started without elevation, can start the program copy and Windows can
// then ask for administrator rights.
constexpr wchar_t kStoreSddl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// The lock file admits SYSTEM and administrators alone: a user who could
// read it could also hold it open, sharing nothing, and keep every run
// waiting.
constexpr wchar_t kLockSddl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

std::string Fail(std::string_view what, const std::wstring& path,
                 DWORD code = GetLastError()) {
  return std::string(what) + " " + ShownPath(path) + ": " + ErrorText(code);
}

// A security descriptor made from SDDL, freed when it goes.
class StoreSecurity {
 public:
  explicit StoreSecurity(const wchar_t* sddl = kStoreSddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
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

// Security: a folder of the store that is there already was made by
// whoever made it. Administrators and SYSTEM are trusted, and so is the
// owner this process gives what it makes (the user, when not elevated).
// The user's own account is not trusted as such: an elevated run's user is
// the same account as that user's unelevated programs, which may create
// folders in %ProgramData% before the first install and keep the right to
// change them. What this process makes is asked of a file made for the
// purpose in %ProgramData% itself, which the user cannot turn elsewhere.
bool IsTrustedOwner(PSID owner, const std::string& own) {
  return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(owner, WinLocalSystemSid) ||
         (!own.empty() && SidText(owner) == own);
}

// Checks that the folder |path| is a real folder, no reparse point, owned by
// someone trusted. |open_code| (may be null) gets the error that kept it
// from being opened, and is left alone when it was opened.
bool TrustedFolder(const std::wstring& path, const std::string& own, std::string* err,
                   DWORD* open_code = nullptr) {
  ScopedHandle folder(CreateFileW(
      path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) {
    const DWORD code = GetLastError();
    if (open_code) *open_code = code;
    *err = Fail("cannot open", path, code);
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
  const bool trusted = owner && IsTrustedOwner(owner, own);
  LocalFree(descriptor);
  if (!trusted) {
    *err = ShownPath(path) + " belongs to another user; no install record is kept there";
  }
  return trusted;
}

// Makes the folder |path| (protected when |security| is given) or checks the
// one that is there.
bool MakeFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security,
                const std::string& own, std::string* err) {
  if (!CreateDirectoryW(path.c_str(), security) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *err = Fail("cannot create folder", path);
    return false;
  }
  return TrustedFolder(path, own, err);
}

std::wstring Parent(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// Reads a whole plain file of at most |max| bytes, never through a reparse
// point. A longer one is refused by its size, unread (|code|
// ERROR_FILE_TOO_LARGE).
bool ReadWhole(const std::wstring& path, std::size_t max, std::string* data,
               DWORD* code) {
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
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    *code = GetLastError();
    return false;
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > max) {
    *code = ERROR_FILE_TOO_LARGE;
    return false;
  }
  data->clear();
  data->reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      *code = GetLastError();
      return false;
    }
    if (n == 0) return true;
    if (n > max - data->size()) {
      *code = ERROR_FILE_TOO_LARGE;
      return false;
    }
    data->append(buffer, n);
  }
}

// Whether the file |path| holds exactly |data| already and may stay as it
// is: a plain file of that size that nobody but administrators, SYSTEM and
// the owner this process gives what it makes (|own|) can change, as a copy
// written here is. A reinstall of an unchanged delivery then writes and
// flushes nothing in the store.
bool KeptAsItIs(const std::wstring& path, std::string_view data, const std::string& own) {
  const ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  LARGE_INTEGER size{};
  if (!file.valid() || !IsPlainDiskFile(file.get()) ||
      !GetFileSizeEx(file.get(), &size) ||
      static_cast<std::uint64_t>(size.QuadPart) != data.size() ||
      !OnlyAdministratorsMayChange(file.get(), own)) {
    return false;
  }
  constexpr DWORD kChunk = 1 << 16;
  std::vector<char> stored(kChunk);
  for (std::size_t done = 0; done < data.size();) {
    const auto ask =
        static_cast<DWORD>(std::min<std::size_t>(kChunk, data.size() - done));
    DWORD n = 0;
    if (!ReadFile(file.get(), stored.data(), ask, &n, nullptr) || n == 0 ||
        std::memcmp(stored.data(), data.data() + done, n) != 0) {
      return false;
    }
    done += n;
  }
  // Nothing past the end: a file grown since its size was asked differs.
  char past = 0;
  DWORD n = 0;
  return ReadFile(file.get(), &past, 1, &n, nullptr) && n == 0;
}

// Writes |data| as the file |path|, atomically: a temporary file beside it,
// flushed when |durable|, then renamed over it.
bool WriteWhole(const std::wstring& path, std::string_view data, std::string* err,
                bool durable = true) {
  ScopedHandle file(CreateTemporary(Parent(path), nullptr, FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) {
    *err = Fail("cannot write", path);
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written,
                 nullptr) ||
      written != data.size() || (durable && !FlushFileBuffers(file.get()))) {
    *err = Fail("cannot write", path);
    Discard(file.get());
    return false;
  }
  if (!RenameOver(file.get(), nullptr, path)) {
    *err = Fail("cannot write", path);
    Discard(file.get());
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

// Removes the folders |innermost_first| that are empty, up to the first
// that still holds something. With |pending| (files in them go at the next
// restart), each that stays is removed at the restart, after those files; a
// folder that still holds something then stays anyway.
void RemoveEmptyFolders(std::initializer_list<std::wstring> innermost_first,
                        bool pending) {
  for (const std::wstring& path : innermost_first) {
    if (RemoveDirectoryW(path.c_str())) continue;
    if (!pending) return;
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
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

const std::string& Win32RecordStore::OwnOwner() {
  if (own_owner_.empty()) own_owner_ = NewFileOwner(Parent(Parent(root_)));
  return own_owner_;
}

bool Win32RecordStore::MakeRoot(std::string* err) {
  StoreSecurity security;
  if (!security.attributes()) {
    *err = "cannot make the record folder's access rights: " + ErrorText(GetLastError());
    return false;
  }
  // The vendor folder keeps %ProgramData%'s rights, as other programs of the
  // vendor may expect; the store inside it is closed to all but
  // administrators.
  return MakeFolder(Parent(root_), nullptr, OwnOwner(), err) &&
         MakeFolder(root_, security.attributes(), OwnOwner(), err);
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
  records_changed_ = true;
  if (!MakeRoot(err)) return false;
  const std::wstring folder = root_ + L"\\" + Widen(id);
  if (!MakeFolder(folder, nullptr, OwnOwner(), err)) return false;
  // What a save killed midway left in this folder of the installer's own.
  SweepStaleTemporaries(folder);
  std::string program, manifest_text;
  DWORD code = 0;
  constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max();
  if (!ReadWhole(program_, kAnySize, &program, &code)) {
    *err = Fail("cannot read the program", program_, code);
    return false;
  }
  const std::wstring manifest_path = WinPath(manifest);
  if (!ReadWhole(manifest_path, kAnySize, &manifest_text, &code)) {
    *err = Fail("cannot read", manifest_path, code);
    return false;
  }
  // The record last: a record is there only with the means to take it off.
  // A copy that holds what it would be given already stays.
  const auto store = [&](const wchar_t* name, std::string_view data) {
    const std::wstring path = folder + L"\\" + name;
    return KeptAsItIs(path, data, OwnOwner()) || WriteWhole(path, data, err);
  };
  return store(kProgramFile, program) && store(kManifestFile, manifest_text) &&
         store(kRecordFile, text);
}

bool Win32RecordStore::StoresProgramCopy(std::string_view id) {
  // As the store takes its own copies (KeptAsItIs): a plain file, no link,
  // in a trusted record folder, that nobody but administrators, SYSTEM and
  // the owner this process gives what it makes can change. Only its
  // attributes and access list are asked for, so a running copy (the
  // uninstall Add/Remove Programs started) is looked at as any other.
  const std::wstring folder = root_ + L"\\" + Widen(id);
  std::string err;
  if (!TrustedFolder(folder, OwnOwner(), &err)) return false;
  const ScopedHandle file(CreateFileW(
      (folder + L"\\" + kProgramFile).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file.valid() && IsPlainDiskFile(file.get()) &&
         OnlyAdministratorsMayChange(file.get(), OwnOwner());
}

void Win32RecordStore::UpdateEventSource() {
  if (!keeps_event_source_) return;
  // Event Viewer reads the run events' texts from a program copy that lasts
  // as long as the records do, in a folder only administrators may change:
  // one of the records' own. The event source stays registered while such a
  // copy is kept and goes with the last. A name listed as a record need not
  // hold one (a file planted under a record's name, a record half removed),
  // so only a copy that is there, and is the store's own, is ever named.
  // Events are written either way, so a registration that fails costs their
  // texts only, never the run.
  std::string ignored;
  const std::wstring registered = RunEventMessageFile();
  std::wstring first;
  for (const std::string& id : Ids()) {
    if (!StoresProgramCopy(id)) continue;
    const std::wstring copy = root_ + L"\\" + Widen(id) + L"\\" + kProgramFile;
    if (copy == registered) return;
    if (first.empty()) first = copy;
  }
  if (first.empty()) {
    UnregisterRunEventSource(&ignored);
  } else {
    RegisterRunEventSource(first, &ignored);
  }
}

LockState Win32RecordStore::TryLock(std::string* err) {
  if (lock_.valid()) return LockState::kHeld;
  StoreSecurity security(kLockSddl);
  if (!security.attributes()) {
    *err = "cannot make the run lock's access rights: " + ErrorText(GetLastError());
    return LockState::kFailed;
  }
  const std::wstring path = root_ + L"\\" + kLockFile;
  DWORD code = 0;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (attempt > 0) Sleep(kLockRetryMs);
    // The lock file lies in the store's own folder, which only
    // administrators and SYSTEM may write to: no program without those
    // rights can make it, hold it or put a link in its place.
    if (!MakeRoot(err)) return LockState::kFailed;
    // Shared with nobody, the open handle is the lock: a second run's open
    // fails until it is closed, and Windows closes it when the process
    // ends, however it ends, so a killed run leaves no lock behind. DELETE
    // lets the last record's run take the file away as it lets go.
    ScopedHandle file(CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, security.attributes(),
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.valid()) {
      if (!IsPlainDiskFile(file.get())) {
        *err = ShownPath(path) + " is no plain file; the run lock cannot be taken";
        return LockState::kFailed;
      }
      lock_ = std::move(file);
      return LockState::kHeld;
    }
    code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      return LockState::kBusy;
    }
    // The run that held the lock for the last record takes the file and the
    // folder away as it lets go: for a moment the file is being deleted
    // (which opens as access denied) or the folder is gone. Anything else,
    // or the same for longer, is a failure.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_PATH_NOT_FOUND &&
        code != ERROR_FILE_NOT_FOUND) {
      break;
    }
  }
  *err = Fail("cannot open the run lock", path, code);
  return LockState::kFailed;
}

void Win32RecordStore::Unlock() {
  // The event source follows the records once a run, as the run that
  // changed them lets go: whatever it saved and removed, the source is
  // looked at and set once, after the last change, so a last record's
  // uninstall takes it away and an install of several records names one.
  // A run killed before this, or a registration that failed, is set right
  // by the next run that changes records (a settling run's removal of a
  // half-removed record among them). A run that changed no record writes
  // nothing here.
  if (records_changed_) {
    records_changed_ = false;
    UpdateEventSource();
  }
  if (!lock_.valid()) return;
  // The last record's uninstall leaves nothing behind: with no record left,
  // the lock file goes as the lock is given up (deleted through the handle
  // that holds it, so that no other run's file is taken), and the store's
  // folder after it.
  const bool last = Ids().empty();
  if (last) {
    FILE_DISPOSITION_INFO dispose = {TRUE};
    SetFileInformationByHandle(lock_.get(), FileDispositionInfo, &dispose,
                               sizeof dispose);
  }
  lock_.Close();
  if (last) RemoveEmptyFolders({root_, Parent(root_)}, removal_pending_);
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
  const std::wstring record = folder + L"\\" + kRecordFile;
  DWORD code = 0;
  if (TrustedFolder(root_, OwnOwner(), err, &code) &&
      TrustedFolder(folder, OwnOwner(), err, &code)) {
    if (ReadWhole(record, kMaxRecordBytes, text, &code)) return true;
    *err = code == ERROR_FILE_TOO_LARGE
               ? "the record " + std::string(id) + " (" + ShownPath(record) +
                     ") is longer than any run writes; not read"
               : Fail("cannot read the record in", folder, code);
  }
  // Only a store, folder or record file that is not there means no record;
  // one that is there but cannot be read is a failure.
  if (missing) *missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return false;
}

bool Win32RecordStore::SaveStamps(std::string_view id, std::string_view text,
                                  std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  const std::wstring folder = root_ + L"\\" + Widen(id);
  if (!TrustedFolder(root_, OwnOwner(), err) || !TrustedFolder(folder, OwnOwner(), err))
    return false;
  const std::wstring path = folder + L"\\" + kStampsFile;
  return KeptAsItIs(path, text, OwnOwner()) ||
         WriteWhole(path, text, err, /*durable=*/false);
}

bool Win32RecordStore::LoadStamps(std::string_view id, std::string* text) {
  if (!ValidId(id)) return false;
  const std::wstring folder = root_ + L"\\" + Widen(id);
  std::string err;
  DWORD code = 0;
  return TrustedFolder(root_, OwnOwner(), &err) &&
         TrustedFolder(folder, OwnOwner(), &err) &&
         ReadWhole(folder + L"\\" + kStampsFile, kMaxRecordBytes, text, &code);
}

bool Win32RecordStore::StartJournal(std::string_view text, std::string* err) {
  journal_.Close();
  if (!MakeRoot(err)) return false;
  const std::wstring path = root_ + L"\\" + kJournalFile;
  SweepStaleTemporaries(root_);
  // Replaced whole, and flushed with its name before the run changes
  // anything; then held open, shared with nobody, for the lines that follow.
  if (!WriteWhole(path, text, err)) return false;
  journal_ = ScopedHandle(
      CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!journal_.valid() || !IsPlainDiskFile(journal_.get())) {
    *err = Fail("cannot write the journal", path);
    journal_.Close();
    return false;
  }
  return true;
}

bool Win32RecordStore::AddToJournal(std::string_view text, bool durable,
                                    std::string* err) {
  if (!journal_.valid()) {
    *err = "no journal was started";
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(journal_.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                 nullptr) ||
      written != text.size() || (durable && !FlushFileBuffers(journal_.get()))) {
    *err = Fail("cannot write the journal in", root_);
    return false;
  }
  return true;
}

bool Win32RecordStore::ResumeJournal(std::size_t keep, std::string* err) {
  journal_.Close();
  const std::wstring path = root_ + L"\\" + kJournalFile;
  journal_ = ScopedHandle(
      CreateFileW(path.c_str(), GENERIC_WRITE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(keep);
  if (!journal_.valid() || !IsPlainDiskFile(journal_.get()) ||
      !SetFilePointerEx(journal_.get(), at, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(journal_.get())) {
    *err = Fail("cannot write the journal", path);
    journal_.Close();
    return false;
  }
  return true;
}

bool Win32RecordStore::LoadJournal(std::string* text, std::string* err) {
  err->clear();
  // Read once its run has stopped adding to it (an all-or-nothing run that
  // undoes itself): the handle, shared with nobody, goes first.
  journal_.Close();
  const std::wstring path = root_ + L"\\" + kJournalFile;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  DWORD code = 0;
  if (!TrustedFolder(root_, OwnOwner(), err, &code)) return false;
  if (ReadWhole(path, kMaxRecordBytes, text, &code)) return true;
  if (code == ERROR_FILE_NOT_FOUND) return false;
  *err = Fail("cannot read the journal", path, code);
  return false;
}

bool Win32RecordStore::EndJournal(std::string* err) {
  journal_.Close();
  const std::wstring path = root_ + L"\\" + kJournalFile;
  if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
      GetLastError() == ERROR_PATH_NOT_FOUND) {
    return true;
  }
  *err = Fail("cannot remove the journal", path);
  return false;
}

std::vector<std::string> Win32RecordStore::Ids() {
  std::vector<std::string> ids;
  std::string err;
  if (!TrustedFolder(root_, OwnOwner(), &err)) return ids;
  WIN32_FIND_DATAW found{};
  const ScopedFind find(FindFirstFileW((root_ + L"\\*").c_str(), &found));
  if (!find.valid()) return ids;
  // A file or a reparse point under a record's name is listed too
  // (ListedAsRecord).
  do {
    const std::string name = Narrow(found.cFileName);
    if (!ValidId(name)) continue;
    const bool plain_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const bool holds_record =
        plain_folder &&
        GetFileAttributesW(
            (root_ + L"\\" + found.cFileName + L"\\" + kRecordFile).c_str()) !=
            INVALID_FILE_ATTRIBUTES;
    if (ListedAsRecord(name, plain_folder, holds_record)) ids.push_back(name);
  } while (FindNextFileW(find.get(), &found));
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool Win32RecordStore::Remove(std::string_view id, std::string* err) {
  if (!ValidId(id)) {
    *err = "invalid record id";
    return false;
  }
  records_changed_ = true;
  const std::wstring folder = root_ + L"\\" + Widen(id);
  if (!TrustedFolder(root_, OwnOwner(), err) || !TrustedFolder(folder, OwnOwner(), err)) {
    return false;
  }
  SweepStaleTemporaries(folder);
  bool pending = false;
  for (const wchar_t* name : {kRecordFile, kStampsFile, kManifestFile}) {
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
  // Folders left empty go too. The store's own folder stays while the run
  // lock's file is in it: the run that holds the lock takes both away as it
  // lets go, when no record is left.
  if (GetFileAttributesW((root_ + L"\\" + kLockFile).c_str()) ==
      INVALID_FILE_ATTRIBUTES) {
    RemoveEmptyFolders({folder, root_, Parent(root_)}, pending);
  } else {
    RemoveEmptyFolders({folder}, pending);
  }
  removal_pending_ = removal_pending_ || pending;
  return true;
}

std::string Win32RecordStore::Command(std::string_view id, EntryCommand run) {
  if (!ValidId(id)) return {};
  const std::wstring program = root_ + L"\\" + Widen(id) + L"\\" + kProgramFile;
  return Narrow(QuotedArgument(program)) + (run == EntryCommand::kRepair ? " /repair"
                                            : run == EntryCommand::kQuietUninstall
                                                ? " /uninstall /quiet"
                                                : " /uninstall");
}
