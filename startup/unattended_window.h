// The window framework of an unattended run: it wraps the real one so that
// no box waits for a click. Box texts go to the log instead. A quiet run
// shows nothing at all and runs the install window's work without a window;
// a passive run shows the install window with its clip as usual. The core
// runs unchanged in every mode, so the exit status comes out the same.
#ifndef STARTUP_UNATTENDED_WINDOW_H_
#define STARTUP_UNATTENDED_WINDOW_H_

#include "platform/log_sink.h"
#include "platform/window.h"
#include "startup/command_line.h"

class UnattendedWindow : public WindowFramework {
 public:
  // |level| is kQuiet or kPassive.
  UnattendedWindow(WindowFramework& real, LogSink& log, UiLevel level)
      : real_(real), log_(log), quiet_(level == UiLevel::kQuiet) {}

  void MessageBox(std::string_view text, unsigned style,
                  std::optional<std::string_view> title) override;
  std::string LoadString(int id) override { return real_.LoadString(id); }
  std::string ProgramFolder() override { return real_.ProgramFolder(); }
  void ShowInstallWindow(const WindowLayout& layout,
                         InstallWindowEvents* events) override;
  void RunUntilUnloaded() override;
  void UnloadInstallWindow() override;
  bool OpenClip(std::string_view path) override;
  void CloseClip() override;
  void ShowStatus(std::string_view text) override;
  void Yield() override;
  void ReportError(std::string_view text) override;

 private:
  WindowFramework& real_;
  LogSink& log_;
  const bool quiet_;
  // Quiet runs: the window that would be shown, until it is unloaded.
  InstallWindowEvents* events_ = nullptr;
};

#endif  // STARTUP_UNATTENDED_WINDOW_H_
