// module-setup: the installer on this machine's files, a hive file standing
// in for the registry and the terminal standing in for the window.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_run.h"
#include "platform/platform.h"
#include "seal/carried_keys.h"
#include "platform/portable/console_window.h"
#include "platform/portable/disk_file_system.h"
#include "platform/portable/file_log.h"
#include "platform/portable/folder_record_store.h"
#include "platform/portable/hive_registry.h"
#include "platform/portable/openssl_crypto.h"
#include "platform/portable/seal_writer.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"
#include "startup/install_run.h"
#include "startup/repair_run.h"
#include "startup/unattended_window.h"
#include "startup/uninstall_run.h"
#include "startup/verify_run.h"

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

// The running program.
std::string ProgramPath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// The log the command line asks for: the named file; without one, a new one
// in the temporary folder where WritesDefaultLog says so; or none.
std::unique_ptr<LogSink> OpenLog(const CommandLine& line, std::string* err) {
  if (!line.log_path.empty()) return FileLog::Open(line.log_path, err);
  if (!WritesDefaultLog(line)) return nullptr;
  std::string path;
  return FileLog::CreateIn(DefaultLogFolder(), &path, err);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text = "module-setup";
  for (const auto& a : args) text += " " + a;
  return text;
}

// The delivery check: the hive only read, the report on standard output.
int Check(const CommandLine& line, FileSystem& files, ConsoleWindow& window,
          const std::string& hive_path, const std::string& program,
          const std::string& delivery) {
  // The log, when asked for, is the one file a check writes. It is opened as
  // an install's is, before the check runs: a link, a FIFO or a missing
  // folder is refused and nothing is written.
  std::unique_ptr<FileLog> log;
  if (!line.log_path.empty()) {
    std::string err;
    log = FileLog::Open(line.log_path, &err);
    if (!log) return Usage(err);
  }
  HiveRegistry registry(hive_path, /*read_only=*/true);
  CheckSettings settings;
  settings.registry_named = !line.registry_file.empty();
  std::string err;
  if (!registry.Load(&err)) settings.registry_problem = err;
  // Read only: the check plans the install's record, and an update's, from
  // the records already there.
  FolderRecordStore records(RecordFolderFor(hive_path), program, hive_path, delivery);
  OpenSslCrypto crypto;
  Platform platform{files,   registry, window, DiscardingLog(), records,
                    std::chrono::minutes(5), SealTrust{CarriedSealKeys(), &crypto}};
  std::string report, summary;
  const CheckExitCode status =
      RunCheck(platform, Delivery{delivery}, settings, line, &report, &summary);
  std::fputs(report.c_str(), stdout);
  if (log && !log->WriteAll(report)) {
    std::fprintf(stderr, "module-setup: cannot write %s\n", line.log_path.c_str());
  }
  return static_cast<int>(status);
}

// The verify: the report on standard output; on a terminal, how far it has
// come on standard error.
int Verify(const CommandLine& line, Platform& platform) {
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const auto progress = [terminal](std::size_t done, std::size_t total) {
    if (!terminal || total < 1000) return;
    std::fprintf(stderr, "\rverifying: %zu of %zu files", done, total);
    if (done == total) std::fputs("\r\033[K", stderr);
  };
  std::string report;
  const ExitCode code = RunVerify(platform, Delivery{platform.window.ProgramFolder()},
                                  line.format, progress, &report);
  std::fputs(report.c_str(), stdout);
  return static_cast<int>(code);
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
    case RunMode::kSeal: {
      std::string out, err;
      const int status =
          SealDelivery(line.delivery, line.seal_key, line.edition, &out, &err);
      std::fputs(out.c_str(), stdout);
      if (!err.empty()) std::fprintf(stderr, "module-setup: %s\n", err.c_str());
      return status;
    }
    case RunMode::kCheck:
    case RunMode::kUninstall:
    case RunMode::kVerify:
    case RunMode::kRepair:
    case RunMode::kInstall:
      break;
  }
  std::string delivery = line.delivery;
  std::string hive_path =
      line.registry_file.empty() ? MODULE_SETUP_DEFAULT_HIVE : line.registry_file;
  {
    // The uninstall commands kept in the hive must work from any folder, and
    // one hive reached by two paths (a link to it, or to its folder) keeps
    // one record store: beside the real file.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(hive_path, ec);
    if (!ec) {
      const auto real = std::filesystem::weakly_canonical(absolute, ec);
      hive_path = (ec ? absolute : real).string();
    }
  }
  const std::string program = ProgramPath();
  if (delivery.empty()) {
    delivery = std::filesystem::path(program).parent_path().string();
  } else {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(delivery, ec);
    if (!ec) delivery = absolute.string();
  }

  DiskFileSystem files;
  ConsoleWindow console(delivery, kProgramTitle, stdout, stderr);
  if (line.mode == RunMode::kCheck) {
    std::error_code ec;
    if (!std::filesystem::is_directory(delivery, ec)) {
      return Usage("no such delivery folder: " + delivery);
    }
    return Check(line, files, console, hive_path, program, delivery);
  }

  // A log that cannot be written stops the run before it does anything.
  std::string err;
  std::unique_ptr<LogSink> log = OpenLog(line, &err);
  if (!log && !err.empty()) return Usage(err);
  LogSink& sink = log ? *log : DiscardingLog();
  sink.Line("module-setup " MODULE_SETUP_VERSION "; command line: " + Joined(args));
  sink.Line(std::string("running as ") +
            (::geteuid() == 0 ? "root" : "an ordinary user") + " (uid " +
            std::to_string(::geteuid()) + ")");
  UnattendedWindow unattended(console, sink, line.ui);
  WindowFramework& window =
      line.ui == UiLevel::kFull ? static_cast<WindowFramework&>(console) : unattended;
  // A verify only reads the hive.
  HiveRegistry registry(hive_path, /*read_only=*/line.mode == RunMode::kVerify);
  registry.SetLockWait(std::chrono::seconds(line.wait_seconds));
  if (!registry.Load(&err)) window.ReportError(err);
  FolderRecordStore records(RecordFolderFor(hive_path), program, hive_path, delivery);
  OpenSslCrypto crypto;
  Platform platform{files, registry, window,
                    sink,  records,  std::chrono::seconds(line.wait_seconds),
                    SealTrust{CarriedSealKeys(), &crypto}};
  const Delivery given{window.ProgramFolder()};
  switch (line.mode) {
    case RunMode::kUninstall:
      return static_cast<int>(RunUninstall(platform, given));
    case RunMode::kRepair:
      return static_cast<int>(
          RunRepair(platform, given, {line.allow_unsealed, line.allow_downgrade}));
    case RunMode::kVerify:
      return Verify(line, platform);
    default:
      return static_cast<int>(RunInstall(
          platform, given, {line.atomic, {line.allow_unsealed, line.allow_downgrade}}));
  }
}
