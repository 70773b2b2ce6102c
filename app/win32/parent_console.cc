#include "app/win32/parent_console.h"

#include "platform/win32/windows_api.h"
//
#include <string>

#include "platform/win32/win32_text.h"

namespace {

// A standard output handle that a parent gave us (a file or a pipe).
HANDLE RedirectedOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD type = GetFileType(out);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE ? out : nullptr;
}

}  // namespace

bool WriteToParentConsole(std::string_view text) {
  if (HANDLE out = RedirectedOutput()) {
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) != FALSE;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = false;
  if (console != INVALID_HANDLE_VALUE) {
    // The console takes "\r\n"; the prompt the shell already printed stays
    // above the text, so it starts on a line of its own.
    std::string lines = "\r\n";
    for (char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    const std::wstring wide = Widen(lines);
    DWORD written = 0;
    ok = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                       nullptr) != FALSE;
    CloseHandle(console);
  }
  FreeConsole();
  return ok;
}

ConsoleProgress::~ConsoleProgress() { Show(""); }

void ConsoleProgress::Show(std::string_view text) {
  if (!console_ && (!text.empty() && !tried_)) {
    tried_ = true;
    // Redirected output is a report's; a progress line would only garble it.
    if (RedirectedOutput() || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
      FreeConsole();
      return;
    }
    console_ = console;
    // The prompt the shell printed stays on its own line.
    DWORD written = 0;
    WriteConsoleW(console, L"\r\n", 2, &written, nullptr);
  }
  if (!console_) return;
  std::wstring line = L"\r" + Widen(text);
  // Blanks over what a longer text left.
  if (text.size() < shown_) line += std::wstring(shown_ - text.size(), L' ') + L"\r";
  shown_ = text.size();
  DWORD written = 0;
  WriteConsoleW(static_cast<HANDLE>(console_), line.data(),
                static_cast<DWORD>(line.size()), &written, nullptr);
  if (text.empty()) {
    CloseHandle(static_cast<HANDLE>(console_));
    console_ = nullptr;
    FreeConsole();
  }
}
