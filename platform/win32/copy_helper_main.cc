// copy-helper.exe: copies files for module-setup.exe in a second process.
// Under Wine a process copies files one round trip at a time through a lock
// of its own, so a second process copies beside the first one's threads.
//
// It is only ever started by the program, from a copy of itself that the
// program wrote into a folder of its own, and it takes its work only from the
// pipe it was given as standard input: copy jobs into folders whose handles
// the program handed it, after checking them as it checks its own. Results go
// back on standard output. Exit status: see HelperExit.
#include "platform/win32/windows_api.h"
//
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/light_lock.h"
#include "platform/win32/copy_wire.h"
#include "platform/win32/file_copy.h"

namespace {

// The helper's exit status; stable values.
enum class HelperExit : int {
  kDone = 0,      // its input ended and every job was answered
  kNoPipes = 2,   // it was started without its pipes
  kBadInput = 3,  // its input broke the message format
};

// Results are sent in batches: a write per file would wake the program for
// every file.
constexpr std::size_t kResultBatch = 32;

class Answers {
 public:
  explicit Answers(HANDLE out) : out_(out) {}

  // A job was taken on.
  void Started() {
    const std::lock_guard<LightMutex> lock(mutex_);
    ++outstanding_;
  }
  // Runs |job| and answers it; once the program stops reading, jobs are
  // passed over, since nobody would learn of them.
  void Run(const HelperJob& job) {
    HelperResult result;
    result.id = job.id;
    if (!gone_) {
      FILE_BASIC_INFO listed = {};
      listed.CreationTime.QuadPart = job.created;
      listed.LastAccessTime.QuadPart = job.accessed;
      listed.LastWriteTime.QuadPart = job.written;
      listed.FileAttributes = job.attributes;
      // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value from the program
      const auto folder =
          reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(job.folder));
      result.ok = CopyPlainFileInto(job.from, listed, folder, job.to, &result.size,
                                    &result.replaced, &result.sha256, &result.err);
      if (result.err.size() > kWireMaxText) result.err.resize(kWireMaxText);
    }
    const std::lock_guard<LightMutex> lock(mutex_);
    AppendResult(result, &batch_);
    ++batched_;
    --outstanding_;
    // The last job held answers at once: the program may be waiting for it.
    if (batched_ >= kResultBatch || outstanding_ == 0) Send();
  }

 private:
  // Under |mutex_|.
  void Send() {
    std::size_t at = 0;
    while (at < batch_.size() && !gone_) {
      DWORD n = 0;
      if (!WriteFile(out_, batch_.data() + at, static_cast<DWORD>(batch_.size() - at), &n,
                     nullptr)) {
        gone_ = true;
      }
      at += n;
    }
    batch_.clear();
    batched_ = 0;
  }

  HANDLE out_;
  LightMutex mutex_;
  std::string batch_;
  std::size_t batched_ = 0;
  std::size_t outstanding_ = 0;
  std::atomic<bool> gone_{false};
};

HelperExit Serve(HANDLE in, HANDLE out) {
  Answers answers(out);
  CopyPool pool(CopyPool::DefaultWorkers());
  std::string pending;
  std::vector<char> buffer(64 << 10);
  HelperExit exit = HelperExit::kDone;
  DWORD n = 0;
  while (exit == HelperExit::kDone &&
         ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) &&
         n > 0) {
    pending.append(buffer.data(), n);
    std::vector<HelperJob> jobs;
    std::size_t used = 0;
    if (!TakeJobs(pending, &jobs, &used)) exit = HelperExit::kBadInput;
    pending.erase(0, used);
    for (HelperJob& job : jobs) {
      if (job.release) {
        // The program sends this once every job into the folder is answered.
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value from the program
        CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(job.folder)));
        continue;
      }
      answers.Started();
      pool.Add([&answers, job = std::move(job)](std::string*) {
        answers.Run(job);
        return true;
      });
    }
  }
  std::string ignored;
  pool.Wait(&ignored);
  return exit;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Nothing is loaded from the current folder or the program's own.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!in || in == INVALID_HANDLE_VALUE || !out || out == INVALID_HANDLE_VALUE) {
    return static_cast<int>(HelperExit::kNoPipes);
  }
  return static_cast<int>(Serve(in, out));
}
