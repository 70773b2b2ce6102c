// module-setup: the installer on this machine's files, a hive file standing
// in for the registry and the terminal standing in for the window.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_run.h"
#include "platform/platform.h"
#include "platform/portable/console_window.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/hive_registry.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"
#include "startup/main.h"

#ifndef MODULE_SETUP_DEFAULT_HIVE
#define MODULE_SETUP_DEFAULT_HIVE "/var/lib/module-setup/HKEY_LOCAL_MACHINE.reg"
#endif
#ifndef MODULE_SETUP_VERSION
#define MODULE_SETUP_VERSION "0.0"
#endif

namespace {

constexpr const char* kProgramTitle = "Velmoric Module Setup";

int Usage(std::string_view problem) {
  std::fprintf(stderr, "module-setup: %.*s\n%s", static_cast<int>(problem.size()),
               problem.data(),
               UsageText(SwitchStyle::kPortable, MODULE_SETUP_DEFAULT_HIVE).c_str());
  return static_cast<int>(ExitCode::kUsage);
}

// The folder that holds the running program.
std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// The delivery check: the hive only read, the report on standard output.
int Check(const CommandLine& line, FileSystem& files, ConsoleWindow& window,
          const std::string& hive_path) {
  HiveRegistry registry(hive_path, /*read_only=*/true);
  std::string err;
  if (!registry.Load(&err)) {
    std::fprintf(stderr, "module-setup: %s; checking as without a product\n",
                 err.c_str());
  }
  Platform platform{files, registry, window};
  std::string report, summary;
  const CheckExitCode status = RunCheck(platform, line.format, &report, &summary);
  std::fputs(report.c_str(), stdout);
  // The log, when asked for, is the one file a check writes.
  if (!line.log_path.empty()) {
    std::FILE* log = std::fopen(line.log_path.c_str(), "wb");
    const bool ok = log && std::fputs(report.c_str(), log) >= 0;
    if (!log || std::fclose(log) != 0 || !ok) {
      std::fprintf(stderr, "module-setup: cannot write %s\n", line.log_path.c_str());
    }
  }
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(args, SwitchStyle::kPortable, &line, &problem)) {
    return Usage(problem);
  }
  switch (line.mode) {
    case RunMode::kHelp:
      std::fputs(UsageText(SwitchStyle::kPortable, MODULE_SETUP_DEFAULT_HIVE).c_str(),
                 stdout);
      return 0;
    case RunMode::kVersion:
      std::printf("module-setup %s\n", MODULE_SETUP_VERSION);
      return 0;
    case RunMode::kCheck:
      break;
    case RunMode::kUninstall:
      return Usage("--uninstall is not built into this program");
    case RunMode::kInstall:
      break;
  }
  std::string delivery = line.delivery;
  const std::string hive_path =
      line.registry_file.empty() ? MODULE_SETUP_DEFAULT_HIVE : line.registry_file;
  if (delivery.empty()) {
    delivery = ProgramFolder();
  } else {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(delivery, ec);
    if (!ec) delivery = absolute.string();
  }

  DiskFileSystem files;
  ConsoleWindow window(delivery, kProgramTitle, stdout, stderr);
  if (line.mode == RunMode::kCheck) return Check(line, files, window, hive_path);
  HiveRegistry registry(hive_path);
  std::string err;
  if (!registry.Load(&err)) window.ReportError(err);
  Platform platform{files, registry, window};
  return static_cast<int>(RunInstaller(platform));
}
