#include "app/program.h"

#include <memory>
#include <string>

#include "platform/program_info.h"
#include "seal/delivery_seal.h"
#include "startup/install_run.h"
#include "startup/repair_run.h"
#include "startup/unattended_window.h"
#include "startup/uninstall_run.h"
#include "startup/verify_run.h"

namespace {

// A verify of fewer files ends before a progress line would help.
constexpr std::size_t kProgressFrom = 1000;
// How often the progress line changes at most: a console redraws slowly.
constexpr std::chrono::milliseconds kProgressInterval(200);

int Status(const ProgramHost& host, ExitCode code) {
  return ExitStatus(code, host.statuses());
}

// The log the command line asks for: the named file; without one, a new one
// in the temporary folder where WritesDefaultLog says so; or none.
std::unique_ptr<LogFile> OpenRunLog(ProgramHost& host, const CommandLine& line,
                                    std::string* err) {
  if (!line.log_path.empty()) return host.OpenLog(line.log_path, err);
  if (!WritesDefaultLog(line)) return nullptr;
  return host.CreateDefaultLog(err);
}

// The delivery check: its report, and the log when one is asked for.
int CheckDelivery(ProgramHost& host, const CommandLine& line) {
  const std::string delivery = host.DeliveryFolder(line);
  if (!host.IsFolder(delivery)) {
    host.Refuse("no such delivery folder: " + delivery, line);
    return Status(host, ExitCode::kUsage);
  }
  // The log, when asked for, is the one file a check writes. It is opened as
  // an install's is, before the check runs: a link, a device or a missing
  // folder is refused and nothing is written.
  std::unique_ptr<LogFile> log;
  if (!line.log_path.empty()) {
    std::string err;
    log = host.OpenLog(line.log_path, &err);
    if (!log) {
      host.Refuse(err, line);
      return Status(host, ExitCode::kUsage);
    }
  }
  std::string report, summary;
  const CheckExitCode status = host.Check(line, delivery, &report, &summary);
  const bool logged = !log || log->WriteAll(report);
  host.ShowCheckReport(line, delivery, report, summary, status,
                       logged ? "" : "cannot write " + line.log_path);
  return static_cast<int>(status);
}

// A run that needs no platform of the program's: it ends the program with
// the status it returns.
using AloneRun = int (*)(ProgramHost& host, const CommandLine& line);
// A run on the platform of a logged run (RunLogged).
using LoggedRun = ExitCode (*)(ProgramHost& host, const CommandLine& line,
                               Platform& platform, const Delivery& delivery);

int Help(ProgramHost& host, const CommandLine&) {
  host.ShowUsage("");
  return 0;
}

int OwnMode(ProgramHost& host, const CommandLine& line) { return host.RunOwnMode(line); }

SealOptions SealOptionsOf(const CommandLine& line) {
  return {line.allow_unsealed, line.allow_downgrade};
}

ExitCode Install(ProgramHost&, const CommandLine& line, Platform& platform,
                 const Delivery& delivery) {
  return RunInstall(platform, delivery, {line.atomic, SealOptionsOf(line)});
}

ExitCode Uninstall(ProgramHost&, const CommandLine&, Platform& platform,
                   const Delivery& delivery) {
  return RunUninstall(platform, delivery);
}

ExitCode Repair(ProgramHost&, const CommandLine& line, Platform& platform,
                const Delivery& delivery) {
  return RunRepair(platform, delivery, SealOptionsOf(line));
}

ExitCode Verify(ProgramHost& host, const CommandLine& line, Platform& platform,
                const Delivery& delivery) {
  std::string report;
  ExitCode code = ExitCode::kInternalError;
  {
    // Gone before the report is shown, which may take the same console.
    VerifyProgress progress(host);
    code = RunVerify(
        platform, delivery, line.format,
        [&progress](std::size_t done, std::size_t total) { progress.Show(done, total); },
        &report);
  }
  host.ShowVerifyReport(line, report, code);
  return code;
}

// How a mode runs: alone, or logged on the program's platform; one of the
// two by construction.
struct ModeRun {
  constexpr ModeRun(AloneRun run) : alone(run) {}
  constexpr ModeRun(LoggedRun run) : logged(run) {}
  AloneRun alone = nullptr;    // null: the run is logged
  LoggedRun logged = nullptr;  // null: the run is alone
};

// How each mode runs. A new mode is one case here, and a mode left out stops
// the build: every mode the command line knows is a case, whatever their
// order.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr ModeRun RunOf(RunMode mode) {
  switch (mode) {
    case RunMode::kInstall:
      return Install;
    case RunMode::kUninstall:
      return Uninstall;
    case RunMode::kCheck:
      return CheckDelivery;
    case RunMode::kVerify:
      return Verify;
    case RunMode::kRepair:
      return Repair;
    case RunMode::kSeal:
      return OwnMode;
    case RunMode::kHelp:
      return Help;
    case RunMode::kVersion:
      return OwnMode;
  }
  // No mode the command line gives comes here.
  return Help;
}
#pragma GCC diagnostic pop

// An install, uninstall, verify or repair, with its log.
int RunLogged(ProgramHost& host, const CommandLine& line, LoggedRun run) {
  // A log that cannot be written stops the run before it does anything.
  std::string err;
  const std::unique_ptr<LogFile> log = OpenRunLog(host, line, &err);
  if (!log && !err.empty()) {
    host.Refuse(err, line);
    return Status(host, ExitCode::kUsage);
  }
  LogSink& sink = log ? log->sink() : DiscardingLog();
  sink.Line(std::string(host.name()) +
            " " MODULE_SETUP_VERSION_TEXT "; command line: " + host.CommandLineText());
  sink.Line(host.RightsText());
  WindowFramework& real = host.Window(line);
  UnattendedWindow unattended(real, sink, line.ui);
  WindowFramework& shown = line.ui == UiLevel::kFull ? real : unattended;
  const ExitCode code = host.WithPlatform(line, shown, sink, [&](Platform& platform) {
    // The delivery is the folder the program runs from.
    const Delivery delivery{platform.window.ProgramFolder()};
    return run(host, line, platform, delivery);
  });
  return Status(host, code);
}

}  // namespace

int RunProgram(ProgramHost& host, std::span<const std::string> args) {
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(args, host.switches(), &line, &problem)) {
    host.ShowUsage(problem);
    return Status(host, ExitCode::kUsage);
  }
  const ModeRun mode = RunOf(line.mode);
  return mode.alone ? mode.alone(host, line) : RunLogged(host, line, mode.logged);
}

VerifyProgress::~VerifyProgress() {
  if (shown_) host_.ShowProgress("");
}

void VerifyProgress::Show(std::size_t done, std::size_t total) {
  if (total < kProgressFrom) return;
  if (done == total) {
    if (shown_) host_.ShowProgress("");
    shown_ = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kProgressInterval) return;
  last_ = now;
  host_.ShowProgress("verifying: " + std::to_string(done) + " of " +
                     std::to_string(total) + " files");
  shown_ = true;
}
