#include "app/win32/parent_console.h"

#include "platform/win32/windows_api.h"
//
#include <memory>
#include <string>

#include "platform/win32/scoped_handle.h"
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

class ParentConsole {
 public:
  // Attaches to the parent's console and opens it; valid() tells whether
  // both could be done.
  ParentConsole() : attached_(AttachConsole(ATTACH_PARENT_PROCESS) != FALSE) {
    if (!attached_) return;
    out_ = ScopedHandle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  }
  // Closes the console and lets it go, so that another can be attached.
  ~ParentConsole() {
    out_ = ScopedHandle();
    if (attached_) FreeConsole();
  }
  ParentConsole(const ParentConsole&) = delete;
  ParentConsole& operator=(const ParentConsole&) = delete;

  bool valid() const { return out_.valid(); }
  // Writes |text| as it is; returns whether the console took it.
  bool Write(const std::wstring& text) {
    DWORD written = 0;
    return WriteConsoleW(out_.get(), text.data(), static_cast<DWORD>(text.size()),
                         &written, nullptr) != FALSE;
  }

 private:
  const bool attached_;
  ScopedHandle out_;
};

bool WriteToParentConsole(std::string_view text) {
  if (HANDLE out = RedirectedOutput()) {
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) != FALSE;
  }
  ParentConsole console;
  if (!console.valid()) return false;
  // The console takes "\r\n"; the prompt the shell already printed stays
  // above the text, so it starts on a line of its own.
  std::string lines = "\r\n";
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return console.Write(Widen(lines));
}

ConsoleProgress::ConsoleProgress() = default;

ConsoleProgress::~ConsoleProgress() { Show(""); }

void ConsoleProgress::Show(std::string_view text) {
  if (!console_ && !text.empty() && !tried_) {
    tried_ = true;
    // Redirected output is a report's; a progress line would only garble it.
    if (RedirectedOutput()) return;
    auto console = std::make_unique<ParentConsole>();
    if (!console->valid()) return;
    console_ = std::move(console);
    // The prompt the shell printed stays on its own line.
    console_->Write(L"\r\n");
  }
  if (!console_) return;
  std::wstring line = L"\r" + Widen(text);
  // Blanks over what a longer text left.
  if (text.size() < shown_) line += std::wstring(shown_ - text.size(), L' ') + L"\r";
  shown_ = text.size();
  console_->Write(line);
  if (text.empty()) console_.reset();
}
