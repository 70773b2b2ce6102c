// module-setup: the installer on this machine's files, a hive file standing
// in for the registry and the terminal standing in for the window.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/portable/console_window.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/hive_registry.h"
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

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: module-setup [--delivery DIR] [--registry FILE]\n"
               "Installs the course modules of a delivery folder into Velmoric 1.0.\n\n"
               "  --delivery DIR   the delivery folder (default: the folder that holds\n"
               "                   this program)\n"
               "  --registry FILE  the registry hive file (default: %s)\n"
               "  --help           show this help and exit\n"
               "  --version        show the version and exit\n\n"
               "Exit status: 0 installed; 1 installed, some items failed; 2 refused;\n"
               "3 manifest unreadable; 64 usage error.\n",
               MODULE_SETUP_DEFAULT_HIVE);
}

int Usage(std::string_view problem) {
  std::fprintf(stderr, "module-setup: %.*s\n", static_cast<int>(problem.size()),
               problem.data());
  PrintUsage(stderr);
  return static_cast<int>(ExitCode::kUsage);
}

// The folder that holds the running program.
std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string delivery;
  std::string hive_path = MODULE_SETUP_DEFAULT_HIVE;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("module-setup %s\n", MODULE_SETUP_VERSION);
      return 0;
    }
    if (arg == "--delivery") {
      if (!value(&delivery)) return Usage("--delivery needs a folder");
    } else if (arg == "--registry") {
      if (!value(&hive_path)) return Usage("--registry needs a file");
    } else {
      return Usage("unknown argument: " + std::string(arg));
    }
  }
  if (delivery.empty()) {
    delivery = ProgramFolder();
  } else {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(delivery, ec);
    if (!ec) delivery = absolute.string();
  }

  DiskFileSystem files;
  ConsoleWindow window(delivery, kProgramTitle, stdout, stderr);
  HiveRegistry registry(hive_path);
  std::string err;
  if (!registry.Load(&err)) window.ReportError(err);
  Platform platform{files, registry, window};
  return static_cast<int>(RunInstaller(platform));
}
