#include "platform/win32/win32_log.h"

#include <cwchar>

#include "platform/win32/plain_disk_file.h"
#include "platform/win32/win32_text.h"

namespace {

// Security: a quiet run started by a deployment tool runs as SYSTEM, whose
// temporary folder others can write to. The log is never opened through a
// reparse point, and only a plain file on disk is written.
std::unique_ptr<Win32Log> OpenLog(const std::wstring& path, DWORD disposition,
                                  DWORD* code) {
  ScopedHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  *code = GetLastError();
  if (!file.valid()) return nullptr;
  if (!IsPlainDiskFile(file.get())) {
    *code = ERROR_INVALID_NAME;
    return nullptr;
  }
  // Emptied only now that it is known to be a plain file.
  if (!SetEndOfFile(file.get())) {
    *code = GetLastError();
    return nullptr;
  }
  return std::make_unique<Win32Log>(file.Release());
}

}  // namespace

std::unique_ptr<Win32Log> Win32Log::Open(const std::wstring& path, std::string* err) {
  DWORD code = 0;
  auto log = OpenLog(path, OPEN_ALWAYS, &code);
  if (!log) {
    *err = "cannot write the log " + Narrow(path) + ": " +
           (code == ERROR_INVALID_NAME ? std::string("it is no plain file")
                                       : ErrorText(code));
  }
  return log;
}

std::unique_ptr<Win32Log> Win32Log::CreateInTemp(std::wstring* path, std::string* err) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) {
    *err = "cannot find the temporary folder: " + ErrorText(GetLastError());
    return nullptr;
  }
  SYSTEMTIME t{};
  GetLocalTime(&t);
  wchar_t stamp[32];
  std::swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  DWORD code = 0;
  for (int i = 1; i <= 100; ++i) {
    *path = std::wstring(folder) + L"module-setup-" + stamp +
            (i == 1 ? std::wstring() : L"-" + std::to_wstring(i)) + L".log";
    // Never an existing file: in a shared folder it may be someone's trap.
    if (auto log = OpenLog(*path, CREATE_NEW, &code)) return log;
    if (code != ERROR_FILE_EXISTS) break;
  }
  *err = "cannot create a log in " + Narrow(folder) + ": " + ErrorText(code);
  return nullptr;
}

void Win32Log::WriteLine(std::string_view line) {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char buffer[32];
  std::string text(FormatLogStamp(
      {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds},
      buffer));
  // The installer's texts are in the ANSI code page; the log is UTF-8.
  const std::wstring wide = Widen(line);
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                          0, nullptr, nullptr);
  const std::size_t start = text.size();
  text.resize(start + static_cast<std::size_t>(size > 0 ? size : 0));
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                        text.data() + start, size, nullptr, nullptr);
  }
  text += "\r\n";
  WriteAll(text);
}

bool Win32Log::WriteAll(std::string_view text) {
  DWORD written = 0;
  return WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) != FALSE &&
         written == text.size();
}
