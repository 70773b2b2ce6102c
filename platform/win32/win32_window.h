// The window-framework port on USER32: message boxes, the string table, and
// the install window with its labels and the common-controls animation.
#ifndef PLATFORM_WIN32_WIN32_WINDOW_H_
#define PLATFORM_WIN32_WIN32_WINDOW_H_

#include <string>

#include "platform/win32/windows_api.h"
#include "platform/window.h"

// The running program's path; empty text when it cannot be found.
std::wstring RunningProgramPath();

class Win32Window : public WindowFramework {
 public:
  explicit Win32Window(HINSTANCE instance);
  ~Win32Window() override;

  void MessageBox(std::string_view text, unsigned style,
                  std::optional<std::string_view> title) override;
  std::string LoadString(int id) override;
  std::string ProgramFolder() override;
  void ShowInstallWindow(const WindowLayout& layout,
                         InstallWindowEvents* events) override;
  void RunUntilUnloaded() override;
  void UnloadInstallWindow() override;
  bool OpenClip(std::string_view path) override;
  void CloseClip() override;
  // Sets the text of the label named "Label1", which says what the run does.
  void ShowStatus(std::string_view text) override;
  void Yield() override;
  void ReportError(std::string_view text) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  int Pixels(int twips) const;

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND animation_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH background_ = nullptr;
  const WindowLayout* layout_ = nullptr;
  InstallWindowEvents* events_ = nullptr;
  int dpi_ = 96;
  bool activated_ = false;
  bool running_ = false;
};

#endif  // PLATFORM_WIN32_WIN32_WINDOW_H_
