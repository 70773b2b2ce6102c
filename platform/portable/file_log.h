// The log port on a POSIX file.
#ifndef PLATFORM_PORTABLE_FILE_LOG_H_
#define PLATFORM_PORTABLE_FILE_LOG_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/log_sink.h"
#include "platform/portable/scoped_fd.h"

class FileLog : public LogSink {
 public:
  // A log on the open file |fd|.
  explicit FileLog(ScopedFd fd) : fd_(std::move(fd)) {}
  // Opens |path| for a log: created, or emptied when it is there. Returns
  // null, with |err| set, when it cannot be, or is no regular file.
  static std::unique_ptr<FileLog> Open(const std::string& path, std::string* err);
  // Creates a new log in |folder| named module-setup-YYYYMMDD-HHMMSS.log
  // (with -2, -3, ... when taken); |path| gets its path.
  static std::unique_ptr<FileLog> CreateIn(const std::string& folder, std::string* path,
                                           std::string* err);
  // Appends |text| as it is, with no stamp. Returns false when it could not
  // all be written.
  bool WriteAll(std::string_view text);

 protected:
  void WriteLine(std::string_view line) override;

 private:
  ScopedFd fd_;
};

// The folder a quiet run's log goes to: $TMPDIR, else /tmp.
std::string DefaultLogFolder();

#endif  // PLATFORM_PORTABLE_FILE_LOG_H_
