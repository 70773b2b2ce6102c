#include "platform/win32/copy_helper.h"

#include <sddl.h>

#include <optional>
#include <vector>

#include "platform/win32/folder_handle.h"
#include "platform/win32/win32_text.h"

namespace {

// The resource that holds copy-helper.exe.
constexpr wchar_t kResource[] = L"COPY_HELPER";
// Its file's name in its folder.
constexpr wchar_t kImageName[] = L"copy-helper.exe";
// Jobs are written in batches: a write per file would wake the helper for
// every file.
constexpr std::size_t kJobBatch = 32;
// Room in each pipe. The jobs the helper has not answered stay within half
// of it, so that sending one never waits for the helper to read.
constexpr DWORD kPipeBytes = 1 << 20;
// How long the helper may take to end once its input has ended; every job
// was answered by then.
constexpr DWORD kEndMs = 5000;

std::string LastError(std::string_view what) {
  return std::string(what) + ": " + ErrorText(GetLastError());
}

// The running user's SID, as text; empty when it cannot be read.
std::wstring UserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const ScopedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 ||
      !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                              &text)) {
    return {};
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Whether this process runs with an administrator's full rights; empty when
// that cannot be told.
std::optional<bool> Elevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const ScopedHandle token(raw);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation,
                           &size)) {
    return std::nullopt;
  }
  return elevation.TokenIsElevated != 0;
}

// The folder the helper's folder is made in: elevated, the system's own
// temporary folder, which the user's programs cannot move or replace; the
// user's is found through settings (TEMP) and folders (a junction in
// AppData) that those programs may change, and the helper is started by a
// path through it. Not elevated, the user's own.
std::wstring TemporaryParent() {
  wchar_t buffer[MAX_PATH + 1];
  const std::optional<bool> elevated = Elevated();
  if (!elevated) return {};
  if (*elevated) {
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return {};
    return std::wstring(buffer, length) + L"\\Temp\\";
  }
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return {};
  return std::wstring(buffer, length);
}

// Makes a new folder in TemporaryParent with HelperFolderAccess's access
// list, and holds it open without sharing deletion, so that it keeps its
// name and place until the helper is done. |descriptor| receives the access
// list, for the files made in it (LocalFree it).
ScopedHandle MakePrivateFolder(std::wstring* path, PSECURITY_DESCRIPTOR* descriptor,
                               std::string* why) {
  const std::wstring sddl = HelperFolderAccess();
  if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr)) {
    *why = LastError("cannot make the helper's folder's access list");
    return ScopedHandle();
  }
  const std::wstring temp = TemporaryParent();
  ScopedHandle parent;
  if (!temp.empty()) {
    // Opened as itself: a link there is refused, not followed.
    parent = ScopedHandle(CreateFileW(
        temp.c_str(), FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO info;
    if (parent.valid() &&
        (!GetFileInformationByHandleEx(parent.get(), FileBasicInfo, &info, sizeof info) ||
         (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
      SetLastError(ERROR_CANT_ACCESS_FILE);
      parent.Close();
    }
  }
  ScopedHandle folder;
  // A name somebody made first is passed over: the folder must be new, or
  // its access list would not be the program's.
  for (unsigned attempt = 0; parent.valid() && attempt < 8 && !folder.valid();
       ++attempt) {
    const std::wstring name = L"module-setup-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(GetTickCount64() + attempt);
    folder = ScopedHandle(OpenInFolder(
        parent.get(), name, FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | DELETE,
        FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
        FILE_DIRECTORY_FILE, *descriptor));
    if (folder.valid()) *path = temp + name;
    if (!folder.valid() && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (!folder.valid()) *why = LastError("cannot make the helper's folder");
  return folder;
}

// Writes |bytes| as the new file |name| in the held |folder|, then opens it
// again to read, sharing nothing but reading, and checks that it holds
// |bytes|: from then on, while the handle is held, nobody can change, rename
// or remove it. |made| tells whether the file was made, so that it can be
// removed.
ScopedHandle WriteHeld(HANDLE folder, std::wstring_view name, std::string_view bytes,
                       PSECURITY_DESCRIPTOR descriptor, bool* made, std::string* why) {
  {
    // Made with the folder's access list and owner, not the token's default
    // owner, which a policy may make the user.
    ScopedHandle out(OpenInFolder(folder, name, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, 0,
                                  FILE_CREATE, FILE_NON_DIRECTORY_FILE, descriptor));
    *made = out.valid();
    DWORD n = 0;
    if (!out.valid() ||
        !WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                   nullptr) ||
        n != bytes.size() || !out.Close()) {
      *why = LastError("cannot write the helper");
      return ScopedHandle();
    }
  }
  ScopedHandle held(OpenInFolder(folder, name, GENERIC_READ, FILE_ATTRIBUTE_NORMAL,
                                 FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                                 nullptr));
  if (!held.valid()) {
    *why = LastError("cannot open the helper");
    return ScopedHandle();
  }
  std::string back(bytes.size() + 1, '\0');
  DWORD n = 0;
  if (!ReadFile(held.get(), back.data(), static_cast<DWORD>(back.size()), &n, nullptr) ||
      std::string_view(back.data(), n) != bytes) {
    *why = "the helper's file is not what was written";
    return ScopedHandle();
  }
  return held;
}

// Removes the file |name| from the held |folder|, waiting a little while the
// system lets go of a program that just ended. Through the folder's handle,
// never by a path that could by then lead elsewhere.
void RemoveSoon(HANDLE folder, std::wstring_view name) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const ScopedHandle file(OpenInFolder(
        folder, name, DELETE, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_DELETE,
        FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, nullptr));
    if (file.valid() || GetLastError() == ERROR_FILE_NOT_FOUND) return;
    Sleep(10);
  }
}

}  // namespace

std::wstring HelperFolderAccess() {
  // Elevated, the program's own user may not be admitted: the user's
  // programs that run without elevation carry the same account, and could
  // change the helper before it starts. Administrators own the folder, so
  // that no owner's implicit rights reach those programs either.
  const std::optional<bool> elevated = Elevated();
  if (!elevated) return {};
  if (*elevated) return L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  // Not elevated, the program has no more rights than the user's other
  // programs, and the user must be admitted to reach the folder at all.
  const std::wstring sid = UserSid();
  if (sid.empty()) return {};
  return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + sid + L")";
}

std::unique_ptr<CopyHelper> CopyHelper::Start(std::string* why) {
  // The helper runs with this program's rights, which may be an
  // administrator's. So it is never started from a file that anybody else
  // could have put or changed: its bytes come from this program's own image
  // in memory, go into a new folder that only the system and administrators
  // may open (and the user, when the program is not elevated), held so that
  // it keeps its place, and the file is held, sharing only reading, from
  // before it is checked until the helper has ended.
  HRSRC found = FindResourceW(nullptr, kResource, MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    *why = "this program carries no copy helper";
    return nullptr;
  }
  const std::string_view image(static_cast<const char*>(data),
                               SizeofResource(nullptr, found));
  std::unique_ptr<CopyHelper> helper(new CopyHelper);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  helper->held_folder_ = MakePrivateFolder(&helper->folder_, &descriptor, why);
  if (helper->held_folder_.valid()) {
    helper->image_path_ = helper->folder_ + L"\\" + kImageName;
    helper->image_ = WriteHeld(helper->held_folder_.get(), kImageName, image, descriptor,
                               &helper->made_, why);
  }
  LocalFree(descriptor);
  if (!helper->image_.valid()) return nullptr;  // the destructor tidies up

  // Each pipe's far end goes to the helper, and nothing else: the list of
  // handles it inherits names only those two.
  HANDLE job_read = nullptr, job_write = nullptr, result_read = nullptr,
         result_write = nullptr;
  if (!CreatePipe(&job_read, &job_write, nullptr, kPipeBytes)) {
    *why = LastError("cannot make a pipe");
    return nullptr;
  }
  const ScopedHandle child_in(job_read);
  helper->jobs_ = ScopedHandle(job_write);
  if (!CreatePipe(&result_read, &result_write, nullptr, kPipeBytes)) {
    *why = LastError("cannot make a pipe");
    return nullptr;
  }
  const ScopedHandle child_out(result_write);
  helper->results_ = ScopedHandle(result_read);
  HANDLE inherited[2] = {child_in.get(), child_out.get()};
  for (HANDLE h : inherited)
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_buffer(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
    *why = LastError("cannot list the helper's handles");
    return nullptr;
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_in.get();
  startup.StartupInfo.hStdOutput = child_out.get();
  startup.lpAttributeList = list;
  std::wstring command = L"\"" + helper->image_path_ + L"\"";
  // Its own folder is held without sharing deletion, which a process cannot
  // take as its current folder; the system's is one nobody else may change.
  wchar_t system[MAX_PATH + 1];
  const UINT system_length = GetSystemDirectoryW(system, MAX_PATH + 1);
  const std::wstring current = system_length > 0 && system_length <= MAX_PATH
                                   ? std::wstring(system, system_length)
                                   : std::wstring();
  PROCESS_INFORMATION process = {};
  const bool started =
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                sizeof inherited, nullptr, nullptr) &&
      CreateProcessW(helper->image_path_.c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     current.empty() ? nullptr : current.c_str(), &startup.StartupInfo,
                     &process);
  if (!started) *why = LastError("cannot start the helper");
  DeleteProcThreadAttributeList(list);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  helper->process_ = ScopedHandle(process.hProcess);
  helper->reader_ = std::thread([h = helper.get()] { h->Read(); });
  return helper;
}

CopyHelper::~CopyHelper() {
  if (process_.valid()) {
    Flush();
    jobs_.Close();  // its input ends: it answers what it holds and ends
    if (WaitForSingleObject(process_.get(), kEndMs) != WAIT_OBJECT_0) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), kEndMs);
    }
  }
  if (reader_.joinable()) reader_.join();
  process_.Close();
  shared_.clear();
  image_.Close();
  if (made_) RemoveSoon(held_folder_.get(), kImageName);
  if (held_folder_.valid()) {
    // Removed through the handle that held it: its name is still its own.
    FILE_DISPOSITION_INFO dispose = {TRUE};
    SetFileInformationByHandle(held_folder_.get(), FileDispositionInfo, &dispose,
                               sizeof dispose);
  }
}

std::uint64_t CopyHelper::Share(const std::shared_ptr<ScopedHandle>& folder) {
  const auto known = shared_.find(folder->get());
  if (known != shared_.end()) return known->second.second;
  HANDLE theirs = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), folder->get(), process_.get(), &theirs, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return 0;
  }
  const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(theirs));
  shared_.emplace(folder->get(), std::make_pair(folder, value));
  return value;
}

void CopyHelper::Send(HelperJob job, Done done) {
  bool full = false;
  {
    const std::lock_guard<LightMutex> lock(mutex_);
    if (!gone_) {
      job.id = next_id_++;
      const std::size_t before = batch_.size();
      AppendJob(job, &batch_);
      const std::size_t bytes = batch_.size() - before;
      bytes_waiting_ += bytes;
      waiting_.emplace(job.id, Waiting{std::move(done), bytes});
      full = ++batched_ >= kJobBatch;
      done = nullptr;
    }
  }
  if (done) return done(nullptr);
  if (full) Flush();
}

void CopyHelper::Flush() {
  std::string batch;
  {
    const std::lock_guard<LightMutex> lock(mutex_);
    batch.swap(batch_);
    batched_ = 0;
    if (gone_) return;
  }
  std::size_t at = 0;
  while (at < batch.size()) {
    DWORD n = 0;
    if (!WriteFile(jobs_.get(), batch.data() + at, static_cast<DWORD>(batch.size() - at),
                   &n, nullptr)) {
      // Its output then ends too, and the reading thread answers its jobs.
      TerminateProcess(process_.get(), 1);
      return;
    }
    at += n;
  }
}

void CopyHelper::ReleaseFolders() {
  for (const auto& [mine, shared] : shared_) {
    HelperJob release;
    release.release = true;
    release.folder = shared.second;
    const std::lock_guard<LightMutex> lock(mutex_);
    AppendJob(release, &batch_);
  }
  Flush();
  shared_.clear();
}

bool CopyHelper::TakesNext(std::size_t others) {
  const std::lock_guard<LightMutex> lock(mutex_);
  return !gone_ && waiting_.size() <= others && bytes_waiting_ < kPipeBytes / 2;
}

void CopyHelper::KillForTest() { TerminateProcess(process_.get(), 9); }

void CopyHelper::Read() {
  std::string pending;
  std::vector<char> buffer(64 << 10);
  DWORD n = 0;
  while (ReadFile(results_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n,
                  nullptr) &&
         n > 0) {
    pending.append(buffer.data(), n);
    std::vector<HelperResult> results;
    std::size_t used = 0;
    if (!TakeResults(pending, &results, &used)) break;  // not to be trusted with more
    pending.erase(0, used);
    for (const HelperResult& result : results) {
      Done done;
      {
        const std::lock_guard<LightMutex> lock(mutex_);
        const auto it = waiting_.find(result.id);
        if (it == waiting_.end()) continue;
        done = std::move(it->second.done);
        bytes_waiting_ -= it->second.bytes;
        waiting_.erase(it);
      }
      done(&result);
    }
  }
  GiveUp();
}

void CopyHelper::GiveUp() {
  // The helper's copies must have stopped before the program makes them
  // again: two copies renamed over one target would fail each other.
  TerminateProcess(process_.get(), 1);
  WaitForSingleObject(process_.get(), kEndMs);
  std::map<std::uint32_t, Waiting> left;
  {
    const std::lock_guard<LightMutex> lock(mutex_);
    gone_ = true;
    left.swap(waiting_);
  }
  for (auto& [id, waiting] : left) waiting.done(nullptr);
}
