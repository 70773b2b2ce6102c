// The log port on a Windows file.
#ifndef PLATFORM_WIN32_WIN32_LOG_H_
#define PLATFORM_WIN32_WIN32_LOG_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/log_sink.h"
#include "platform/win32/scoped_handle.h"

class Win32Log : public LogSink {
 public:
  explicit Win32Log(HANDLE file) : file_(file) {}
  // Opens |path| for a log: created, or emptied when it is there. Returns
  // null, with |err| set, when it cannot be, or is no plain file.
  static std::unique_ptr<Win32Log> Open(const std::wstring& path, std::string* err);
  // Creates a new log in the user's temporary folder, named
  // module-setup-YYYYMMDD-HHMMSS.log (-2, -3, ... when taken).
  static std::unique_ptr<Win32Log> CreateInTemp(std::wstring* path, std::string* err);
  // Appends |text| as it is, with no stamp. Returns false when it could not
  // all be written.
  bool WriteAll(std::string_view text);

 protected:
  void WriteLine(std::string_view line) override;

 private:
  ScopedHandle file_;
};

#endif  // PLATFORM_WIN32_WIN32_LOG_H_
