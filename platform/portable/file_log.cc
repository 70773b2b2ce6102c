#include "platform/portable/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::string Errno(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

// Security: the log may be named in a folder that others can write to (a
// quiet run's default is /tmp). It is never opened through a link, and a
// FIFO or device in its place is refused without blocking on it.
std::unique_ptr<FileLog> OpenAt(const std::string& path, int flags, int* code) {
  ScopedFd fd(::open(path.c_str(),
                     flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_APPEND,
                     0644));
  *code = errno;
  if (!fd.valid()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *code = EINVAL;
    return nullptr;
  }
  if (st.st_size != 0 && ::ftruncate(fd.get(), 0) != 0) {
    *code = errno;
    return nullptr;
  }
  ::fcntl(fd.get(), F_SETFL, O_APPEND);
  return std::make_unique<FileLog>(std::move(fd));
}

}  // namespace

std::unique_ptr<FileLog> FileLog::Open(const std::string& path, std::string* err) {
  int code = 0;
  // A regular file is emptied only once it is known to be one.
  auto log = OpenAt(path, O_CREAT, &code);
  if (!log) {
    *err = code == EINVAL ? "cannot write the log " + path + ": it is no regular file"
                          : Errno("cannot write the log " + path, code);
  }
  return log;
}

std::unique_ptr<FileLog> FileLog::CreateIn(const std::string& folder, std::string* path,
                                           std::string* err) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder + "/module-setup-" + stamp;
  int code = 0;
  for (int n = 1; n <= 100; ++n) {
    *path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".log";
    // Never an existing file: in a shared folder it may be someone's trap.
    if (auto log = OpenAt(*path, O_CREAT | O_EXCL, &code)) return log;
    if (code != EEXIST) break;
  }
  *err = Errno("cannot create a log in " + folder, code);
  return nullptr;
}

void FileLog::WriteLine(std::string_view line) {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  std::tm local{};
  localtime_r(&tv.tv_sec, &local);
  char buffer[32];
  std::string text(FormatLogStamp(
      {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
       local.tm_sec, static_cast<int>(tv.tv_usec / 1000)},
      buffer));
  text.append(line);
  text += '\n';
  // One write per line: lines from two runs sharing a log never interleave.
  WriteAll(text);
}

bool FileLog::WriteAll(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string DefaultLogFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}
