#include "platform/win32/copy_helper.h"

#include <sddl.h>

#include <vector>

#include "platform/win32/win32_text.h"

namespace {

// The resource that holds copy-helper.exe.
constexpr wchar_t kResource[] = L"COPY_HELPER";
// Jobs are written in batches: a write per file would wake the helper for
// every file.
constexpr std::size_t kJobBatch = 32;
// Room in each pipe: more than the jobs the program lets wait, so that
// sending one never waits for the helper to read.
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

// Makes a new folder in the user's temporary folder that only the system,
// administrators and this user may open or change, so that nobody else can
// put anything in it or change what the program puts there.
bool MakePrivateFolder(std::wstring* folder, std::string* why) {
  const std::wstring sddl = HelperFolderAccess();
  if (sddl.empty()) {
    *why = LastError("cannot read the user's account");
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    *why = LastError("cannot make the helper's folder's access list");
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  bool made = false;
  // A name somebody made first is passed over: the folder must be new, or
  // its access list would not be the program's.
  for (unsigned attempt = 0; length > 0 && length <= MAX_PATH && attempt < 8 && !made;
       ++attempt) {
    const std::wstring name = std::wstring(temp, length) + L"module-setup-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64() + attempt);
    made = CreateDirectoryW(name.c_str(), &attributes) != FALSE;
    if (made) *folder = name;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (!made) *why = LastError("cannot make the helper's folder");
  LocalFree(descriptor);
  return made;
}

// Writes |bytes| as the new file |path|, then opens it again to read and
// sharing nothing but reading, and checks that it holds |bytes|: from then
// on, while the handle is held, nobody can change, rename or remove it.
ScopedHandle WriteHeld(const std::wstring& path, std::string_view bytes,
                       std::string* why) {
  {
    ScopedHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    if (!out.valid() ||
        !WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                   nullptr) ||
        n != bytes.size() || !out.Close()) {
      *why = LastError("cannot write the helper");
      return ScopedHandle();
    }
  }
  ScopedHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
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

// Removes the file |path|, waiting a little while the system lets go of a
// program that just ended.
void RemoveSoon(const std::wstring& path) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
    Sleep(10);
  }
}

}  // namespace

std::wstring HelperFolderAccess() {
  const std::wstring sid = UserSid();
  if (sid.empty()) return {};
  return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + sid + L")";
}

std::unique_ptr<CopyHelper> CopyHelper::Start(std::string* why) {
  // The helper runs with this program's rights, which may be an
  // administrator's. So it is never started from a file that anybody else
  // could have put or changed: its bytes come from this program's own image
  // in memory, go into a new folder that only the system, administrators and
  // this user may write, and the file is held, sharing only reading, from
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
  if (!MakePrivateFolder(&helper->folder_, why)) return nullptr;
  helper->image_path_ = helper->folder_ + L"\\copy-helper.exe";
  helper->image_ = WriteHeld(helper->image_path_, image, why);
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
  PROCESS_INFORMATION process = {};
  const bool started =
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                sizeof inherited, nullptr, nullptr) &&
      CreateProcessW(helper->image_path_.c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     helper->folder_.c_str(), &startup.StartupInfo, &process);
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
  if (image_.valid()) {
    image_.Close();
    RemoveSoon(image_path_);
  }
  if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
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
      AppendJob(job, &batch_);
      waiting_.emplace(job.id, std::move(done));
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

std::size_t CopyHelper::Outstanding() {
  const std::lock_guard<LightMutex> lock(mutex_);
  return waiting_.size();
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
    if (!TakeResults(pending, &results, &used)) {
      TerminateProcess(process_.get(), 1);  // not to be trusted with more
      break;
    }
    pending.erase(0, used);
    for (const HelperResult& result : results) {
      Done done;
      {
        const std::lock_guard<LightMutex> lock(mutex_);
        const auto it = waiting_.find(result.id);
        if (it == waiting_.end()) continue;
        done = std::move(it->second);
        waiting_.erase(it);
      }
      done(&result);
    }
  }
  GiveUp();
}

void CopyHelper::GiveUp() {
  std::map<std::uint32_t, Done> left;
  {
    const std::lock_guard<LightMutex> lock(mutex_);
    gone_ = true;
    left.swap(waiting_);
  }
  for (auto& [id, done] : left) done(nullptr);
}
