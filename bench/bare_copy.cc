// bare-copy.exe FROM TO: copies the folder tree FROM into TO (made if
// missing) with the calls the Windows program's content copy makes for each
// file and nothing around them: open the source; make a new file under a
// temporary name in the target folder, held open; copy the bytes and the
// times; rename the file over its name in that folder; close both. The
// copying threads are as many as the program's workers. No window, no log, no
// digest, no record, no check of links: the benchmark times it beside
// module-setup.exe to show what those calls alone cost on the system at
// hand, and so how much of the program's time is its own.
// Exit status 0 when every file was copied; otherwise 1, with the first
// failure on standard error.
#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/win32/folder_handle.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/windows_api.h"

namespace {

struct Job {
  std::wstring from;
  std::wstring name;
  HANDLE folder;
  FILETIME created, accessed, written;
};

std::vector<Job> jobs;
std::deque<ScopedHandle> folders;  // held open until the end
std::atomic<std::size_t> next_job{0};
std::atomic<bool> failed{false};

void Fail(const char* what, const std::wstring& path) {
  if (failed.exchange(true)) return;
  std::fprintf(stderr, "bare-copy: %s %ls (error %lu)\n", what, path.c_str(),
               GetLastError());
}

// Lists the whole tree first, so that the threads time the copies alone.
bool Walk(const std::wstring& from, const std::wstring& to) {
  if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Fail("cannot create folder", to);
    return false;
  }
  folders.emplace_back(OpenFolderToFill(to));
  if (!folders.back().valid()) {
    Fail("cannot open folder", to);
    return false;
  }
  const HANDLE folder = folders.back().get();
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    Fail("cannot read folder", from);
    return false;
  }
  bool ok = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = Walk(from + L"\\" + name, to + L"\\" + name) && ok;
    } else {
      jobs.push_back({from + L"\\" + name, name, folder, entry.ftCreationTime,
                      entry.ftLastAccessTime, entry.ftLastWriteTime});
    }
  } while (ok && FindNextFileW(find, &entry));
  FindClose(find);
  return ok;
}

void CopyJobs(unsigned thread) {
  std::vector<char> buffer(256 << 10);
  unsigned count = 0;
  for (std::size_t i = next_job++; i < jobs.size() && !failed; i = next_job++) {
    const Job& job = jobs[i];
    ScopedHandle in(CreateFileW(job.from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) return Fail("cannot open", job.from);
    const std::wstring temp = L".bare-copy-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(thread) + L"-" +
                              std::to_wstring(++count);
    ScopedHandle out(CreateNewFileIn(job.folder, temp, FILE_ATTRIBUTE_NORMAL));
    if (!out.valid()) return Fail("cannot create a file for", job.name);
    while (true) {
      DWORD n = 0;
      if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n,
                    nullptr))
        return Fail("cannot read", job.from);
      if (n == 0) break;
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.data(), n, &written, nullptr) || written != n)
        return Fail("cannot write", job.name);
    }
    SetFileTime(out.get(), &job.created, &job.accessed, &job.written);
    if (!RenameInto(out.get(), job.folder, job.name))
      return Fail("cannot rename", job.name);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare-copy FROM TO\n");
    return 1;
  }
  if (!Walk(argv[1], argv[2])) return 1;
  // The program's workers copy while its window's thread walks and answers
  // the window; with none (a single core) that thread copies.
  const unsigned workers = CopyPool::DefaultWorkers();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(CopyJobs, t);
  if (workers == 0) CopyJobs(0);
  for (std::thread& t : threads) t.join();
  return failed ? 1 : 0;
}
