// The window-framework port on a terminal: boxes and the install window's
// labels are printed, and an open clip becomes a small animation on stderr
// when stderr is a terminal.
#ifndef PLATFORM_PORTABLE_CONSOLE_WINDOW_H_
#define PLATFORM_PORTABLE_CONSOLE_WINDOW_H_

#include <cstdio>
#include <memory>
#include <string>

#include "platform/window.h"

class ClipAnimation;

class ConsoleWindow : public WindowFramework {
 public:
  // |out| gets the install window, |err| the boxes and error reports.
  ConsoleWindow(std::string program_folder, std::string program_title, std::FILE* out,
                std::FILE* err);
  ~ConsoleWindow() override;

  void MessageBox(std::string_view text, unsigned style,
                  std::optional<std::string_view> title) override;
  std::string LoadString(int id) override;
  std::string ProgramFolder() override { return program_folder_; }
  void ShowInstallWindow(const WindowLayout& layout,
                         InstallWindowEvents* events) override;
  void RunUntilUnloaded() override;
  void UnloadInstallWindow() override;
  bool OpenClip(std::string_view path) override;
  void CloseClip() override;
  void ShowStatus(std::string_view text) override;
  void Yield() override {}
  void ReportError(std::string_view text) override;

 private:
  std::string program_folder_;
  std::string program_title_;
  std::FILE* out_;
  std::FILE* err_;
  InstallWindowEvents* events_ = nullptr;
  bool loaded_ = false;
  std::unique_ptr<ClipAnimation> clip_;
};

#endif  // PLATFORM_PORTABLE_CONSOLE_WINDOW_H_
