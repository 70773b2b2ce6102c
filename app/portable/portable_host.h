// The portable program's host: this machine's files, a hive file standing in
// for the registry, the terminal standing in for the window.
#ifndef APP_PORTABLE_PORTABLE_HOST_H_
#define APP_PORTABLE_PORTABLE_HOST_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/program_host.h"
#include "platform/portable/console_window.h"
#include "platform/portable/disk_file_system.h"

class PortableHost : public ProgramHost {
 public:
  // |args| without the program's own name; |default_hive| is used without
  // --registry.
  PortableHost(std::span<const std::string> args, std::string default_hive);

  std::string_view name() const override { return "module-setup"; }
  SwitchStyle switches() const override { return SwitchStyle::kPortable; }
  StatusNumbers statuses() const override { return StatusNumbers::kPortable; }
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
  // Settles, once, the delivery folder, the hive file and the running
  // program's path that |line| leads to.
  void Settle(const CommandLine& line);
  // The terminal, made for the settled delivery folder.
  ConsoleWindow& Console();

  const std::vector<std::string> args_;
  const std::string default_hive_;
  bool settled_ = false;
  std::string delivery_, hive_path_, program_;
  DiskFileSystem files_;
  std::optional<ConsoleWindow> console_;
  const bool terminal_;  // standard error is a terminal
};

#endif  // APP_PORTABLE_PORTABLE_HOST_H_
