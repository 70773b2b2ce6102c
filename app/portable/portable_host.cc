/*
 * Answers the portable program's requests for folders, logs, registry, window and terminal output
 * with files on this machine. The delivery folder, hive path and program path are settled from the
 * command line by the first method that needs them, then shared by the rest. Check and
 * WithPlatform each build a fresh registry, record store and crypto object on the stack and lend
 * them to one run through a Platform. Reports and a plain usage request go to standard output;
 * problems and progress go to standard error.
 */
#include "app/portable/portable_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/portable/seal_writer.h"
#include "check/check_run.h"
#include "platform/portable/file_log.h"
#include "platform/portable/folder_record_store.h"
#include "platform/portable/hive_registry.h"
#include "platform/portable/openssl_crypto.h"
#include "platform/program_info.h"
#include "seal/carried_keys.h"

namespace {

// The running program.
std::string ProgramPath() {
  // When the link cannot be read the result is empty, and a delivery folder derived from it is
  // empty too.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

void Print(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

}  // namespace

// The arguments are copied because a span owns nothing. Whether standard error is a terminal is
// asked once, here.
PortableHost::PortableHost(std::span<const std::string> args, std::string default_hive)
    : args_(args.begin(), args.end()),
      default_hive_(std::move(default_hive)),
      terminal_(::isatty(STDERR_FILENO) == 1) {}

void PortableHost::ShowUsage(std::string_view problem) {
  const std::string usage = UsageText(SwitchStyle::kPortable, default_hive_);
  if (problem.empty()) return Print(stdout, usage);
  Print(stderr, "module-setup: " + std::string(problem) + "\n" + usage);
}

void PortableHost::Refuse(std::string_view problem, const CommandLine&) {
  ShowUsage(problem);
}

// RunOf sends only the version and seal modes here, so whatever is not a version request is a
// seal. The status goes out as it is, without passing through ExitStatus.
int PortableHost::RunOwnMode(const CommandLine& line) {
  if (line.mode == RunMode::kVersion) {
    Print(stdout, "module-setup " MODULE_SETUP_VERSION_TEXT "\n");
    return 0;
  }
  std::string out, err;
  const int status = SealDelivery(line.delivery, line.seal_key, line.edition, &out, &err);
  Print(stdout, out);
  if (!err.empty()) Print(stderr, "module-setup: " + err + "\n");
  return status;
}

// The first call wins: a later call with another command line changes nothing. This keeps the
// paths in step with the console, which is built once from the delivery folder.
void PortableHost::Settle(const CommandLine& line) {
  if (settled_) return;
  settled_ = true;
  hive_path_ = line.registry_file.empty() ? default_hive_ : line.registry_file;
  {
    // The uninstall commands kept in the hive must work from any folder, and
    // one hive reached by two paths (a link to it, or to its folder) keeps
    // one record store: beside the real file.
    std::error_code ec;
    // Absolute first, then links resolved; weakly_canonical also accepts a hive that does not
    // exist yet. If /data/link points to /srv/real, then /data/link/a.hive becomes
    // /srv/real/a.hive. Each step that fails leaves the path from the step before.
    auto absolute = std::filesystem::absolute(hive_path_, ec);
    if (!ec) {
      const auto real = std::filesystem::weakly_canonical(absolute, ec);
      hive_path_ = (ec ? absolute : real).string();
    }
  }
  program_ = ProgramPath();
  delivery_ = line.delivery;
  if (delivery_.empty()) {
    // A program at /opt/pack/module-setup gives the delivery /opt/pack.
    delivery_ = std::filesystem::path(program_).parent_path().string();
  } else {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(delivery_, ec);
    if (!ec) delivery_ = absolute.string();
  }
}

ConsoleWindow& PortableHost::Console() {
  // Callers settle first, since the window keeps the delivery folder it is made with.
  if (!console_) console_.emplace(delivery_, MODULE_SETUP_TITLE, stdout, stderr);
  return *console_;
}

std::string PortableHost::DeliveryFolder(const CommandLine& line) {
  Settle(line);
  return delivery_;
}

bool PortableHost::IsFolder(std::string_view path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::unique_ptr<LogFile> PortableHost::OpenLog(std::string_view path, std::string* err) {
  auto log = FileLog::Open(std::string(path), err);
  if (!log) return nullptr;
  return std::make_unique<LayerLogFile<FileLog>>(std::move(log));
}

std::unique_ptr<LogFile> PortableHost::CreateDefaultLog(std::string* err) {
  std::string path;
  auto log = FileLog::CreateIn(DefaultLogFolder(), &path, err);
  if (!log) return nullptr;
  return std::make_unique<LayerLogFile<FileLog>>(std::move(log));
}

CheckExitCode PortableHost::Check(const CommandLine& line, std::string_view delivery,
                                  std::string* report, std::string* summary) {
  Settle(line);
  HiveRegistry registry(hive_path_, /*read_only=*/true);
  CheckSettings settings;
  settings.registry_named = !line.registry_file.empty();
  std::string err;
  // A hive that cannot be loaded does not stop the check; the problem is handed on in the
  // settings.
  if (!registry.Load(&err)) settings.registry_problem = err;
  // Read only: the check plans the install's record, and an update's, from
  // the records already there.
  FolderRecordStore records(RecordFolderFor(hive_path_), program_, hive_path_,
                            std::string(delivery));
  OpenSslCrypto crypto;
  Platform platform{files_,
                    registry,
                    Console(),
                    DiscardingLog(),
                    records,
                    kCheckLockWait,
                    SealTrust{CarriedSealKeys(), &crypto}};
  return RunCheck(platform, Delivery{std::string(delivery)}, settings, line, report,
                  summary);
}

void PortableHost::ShowCheckReport(const CommandLine&, std::string_view,
                                   std::string_view report, std::string_view,
                                   CheckExitCode, std::string_view log_problem) {
  Print(stdout, report);
  if (!log_problem.empty())
    Print(stderr, "module-setup: " + std::string(log_problem) + "\n");
}

std::string PortableHost::CommandLineText() {
  std::string text = "module-setup";
  for (const auto& a : args_) text += " " + a;
  return text;
}

std::string PortableHost::RightsText() {
  return std::string("running as ") + (::geteuid() == 0 ? "root" : "an ordinary user") +
         " (uid " + std::to_string(::geteuid()) + ")";
}

WindowFramework& PortableHost::Window(const CommandLine& line) {
  Settle(line);
  return Console();
}

// The platform and what it refers to live only until |run| returns, so |run| must not keep any of
// it.
ExitCode PortableHost::WithPlatform(const CommandLine& line, WindowFramework& window,
                                    LogSink& log,
                                    const std::function<ExitCode(Platform&)>& run) {
  Settle(line);
  // A verify only reads the hive.
  HiveRegistry registry(hive_path_, /*read_only=*/line.mode == RunMode::kVerify);
  // Set before Load, and the same wait goes into the platform below.
  registry.SetLockWait(std::chrono::seconds(line.wait_seconds));
  std::string err;
  // A failed load is reported in the window, and the run still goes ahead.
  if (!registry.Load(&err)) window.ReportError(err);
  FolderRecordStore records(RecordFolderFor(hive_path_), program_, hive_path_, delivery_);
  OpenSslCrypto crypto;
  Platform platform{files_,
                    registry,
                    window,
                    log,
                    records,
                    std::chrono::seconds(line.wait_seconds),
                    SealTrust{CarriedSealKeys(), &crypto}};
  return run(platform);
}

void PortableHost::ShowProgress(std::string_view text) {
  // Redirected output gets no progress lines or control codes.
  if (!terminal_) return;
  // Returns to the start of the line and erases to its end. Progress text carries no newline, so
  // without this a report would start on the same line.
  if (text.empty()) return Print(stderr, "\r\033[K");
  Print(stderr, "\r" + std::string(text));
}

void PortableHost::ShowVerifyReport(const CommandLine&, std::string_view report,
                                    ExitCode) {
  Print(stdout, report);
}
