// The Windows program's host: the Win32 layer, the install window, and the
// starting console or a box for what the program says.
#ifndef APP_WIN32_WIN32_HOST_H_
#define APP_WIN32_WIN32_HOST_H_

#include <string>

#include "app/program_host.h"
#include "app/win32/parent_console.h"
#include "platform/win32/win32_window.h"

class Win32Host : public ProgramHost {
 public:
  explicit Win32Host(Win32Window& window) : window_(window) {}

  std::string_view name() const override { return "module-setup.exe"; }
  SwitchStyle switches() const override { return SwitchStyle::kWindows; }
  StatusNumbers statuses() const override { return StatusNumbers::kWindows; }
  void ShowUsage(std::string_view problem) override;
  void Refuse(std::string_view problem, const CommandLine& line) override;
  int RunOwnMode(const CommandLine& line) override;
  std::string DeliveryFolder(const CommandLine& line) override;
  bool IsFolder(std::string_view path) override;
  std::unique_ptr<LogFile> OpenLog(std::string_view path, std::string* err) override;
  std::unique_ptr<LogFile> CreateDefaultLog(std::string* err) override;
  CheckExitCode Check(const CommandLine& line, std::string_view delivery,
                      std::string* report, std::string* summary) override;
  void ShowCheckReport(const CommandLine& line, std::string_view delivery,
                       std::string_view report, std::string_view summary,
                       CheckExitCode status, std::string_view log_problem) override;
  std::string CommandLineText() override;
  std::string RightsText() override;
  WindowFramework& Window(const CommandLine& line) override;
  ExitCode WithPlatform(const CommandLine& line, WindowFramework& window, LogSink& log,
                        const std::function<ExitCode(Platform&)>& run) override;
  void ShowProgress(std::string_view text) override;
  void ShowVerifyReport(const CommandLine& line, std::string_view report,
                        ExitCode code) override;

 private:
  // Shows |text| on the starting console, or in a box when there is none
  // and the run may show one.
  void Tell(std::string_view text, unsigned style, bool quiet = false);

  Win32Window& window_;
  // The full path of the log the run keeps, as a reader would type it;
  // empty: none.
  std::wstring log_path_;
  ConsoleProgress progress_;
};

#endif  // APP_WIN32_WIN32_HOST_H_
