/*
 * Carries out the shared run's requests on Windows. Messages try the starting console first and
 * fall back to a box on the install window. Opening a log also stores its path in |log_path_|,
 * which WithPlatform later gives to the event log, so the log has to be opened before the platform
 * is made. WithPlatform owns the ports for the length of one run and lets the long-working ones
 * keep the window alive.
 */
#include "app/win32/win32_host.h"

#include "platform/win32/windows_api.h"
//
#include <chrono>

#include "app/win32/check_mode.h"
#include "platform/win32/cng_crypto.h"
#include "platform/win32/process_token.h"
#include "platform/win32/win32_event_log.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_record_store.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_text.h"
#include "seal/carried_keys.h"

void Win32Host::Tell(std::string_view text, unsigned style, bool quiet) {
  // The console is tried even for a quiet run; |quiet| only holds back the box, and the text is
  // then shown nowhere.
  if (!WriteToParentConsole(text) && !quiet)
    window_.MessageBox(text, style, std::nullopt);
}

void Win32Host::ShowUsage(std::string_view problem) {
  const std::string usage = UsageText(SwitchStyle::kWindows, "");
  if (problem.empty()) return Tell(usage, kMbOk);
  Tell(std::string(problem) + "\n\n" + usage, kMbIconExclamation);
}

void Win32Host::Refuse(std::string_view problem, const CommandLine& line) {
  // The check's refusal names the program, as a console tool's does; a
  // run's is the reason alone, and a quiet run shows no box.
  if (line.mode == RunMode::kCheck) {
    // |quiet| is left at its default, so a refused check may show a box whatever the line's UI
    // level is.
    return Tell("module-setup: " + std::string(problem) + "\n", kMbIconExclamation);
  }
  Tell(std::string(problem) + "\n", kMbIconExclamation, line.ui == UiLevel::kQuiet);
}

int Win32Host::RunOwnMode(const CommandLine&) {
  Tell("This switch is not built into this program.\n", kMbIconExclamation);
  return ExitStatus(ExitCode::kUsage, statuses());
}

std::string Win32Host::DeliveryFolder(const CommandLine& line) {
  return line.delivery.empty() ? window_.ProgramFolder()
                               : Narrow(FullPath(Widen(line.delivery)));
}

bool Win32Host::IsFolder(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<LogFile> Win32Host::OpenLog(std::string_view path, std::string* err) {
  // As a reader would type it: full, without the long-path prefix.
  auto log = Win32Log::Open(WinPath(path), err);
  if (!log) return nullptr;
  // Set only once the log is open, so a refused path never reaches the event log.
  log_path_ = FullPath(Widen(path));
  return std::make_unique<LayerLogFile<Win32Log>>(std::move(log));
}

std::unique_ptr<LogFile> Win32Host::CreateDefaultLog(std::string* err) {
  std::wstring path;
  auto log = Win32Log::CreateInTemp(&path, err);
  if (!log) return nullptr;
  log_path_ = path;
  return std::make_unique<LayerLogFile<Win32Log>>(std::move(log));
}

CheckExitCode Win32Host::Check(const CommandLine& line, std::string_view delivery,
                               std::string* report, std::string* summary) {
  return CheckOnWindows(window_, line, delivery, report, summary);
}

void Win32Host::ShowCheckReport(const CommandLine& line, std::string_view delivery,
                                std::string_view report, std::string_view summary,
                                CheckExitCode status, std::string_view log_problem) {
  ShowWindowsCheckReport(window_, line, delivery, report, summary, status, log_problem);
}

// The line as Windows holds it, program name and quoting included, not rebuilt from the parsed
// switches.
std::string Win32Host::CommandLineText() { return Narrow(GetCommandLineW()); }

std::string Win32Host::RightsText() {
  return Elevated() ? "running with administrator rights"
                    : "running without administrator rights";
}

WindowFramework& Win32Host::Window(const CommandLine&) { return window_; }

ExitCode Win32Host::WithPlatform(const CommandLine& line, WindowFramework& window,
                                 LogSink& log,
                                 const std::function<ExitCode(Platform&)>& run) {
  Win32RecordStore records(DefaultRecordFolder(), RunningProgramPath());
  records.KeepEventSource();
  // Each run's start and end go to the Application event log, quiet and
  // passive runs' too: where administrators collect what ran.
  Win32EventLog events(GetCommandLineW(), log_path_);
  // The ports are declared before the Platform that joins them, so they are still there when it is
  // destroyed.
  Win32FileSystem files;
  Win32Registry registry;
  // A long copy, and the registration of many courses, keep the window
  // painting and answering.
  files.SetPump([this] { window_.Yield(); });
  registry.SetPump([this] { window_.Yield(); });
  records.SetPump([this] { window_.Yield(); });
  CngCrypto crypto;
  // Unlike the check's platform, this one has a real log, the wait asked for on the command line,
  // the Windows status numbers and the event log.
  Platform platform{files,
                    registry,
                    window,
                    log,
                    records,
                    std::chrono::seconds(line.wait_seconds),
                    SealTrust{CarriedSealKeys(), &crypto},
                    statuses(),
                    events};
  const ExitCode code = run(platform);
  // Asked only after the run, since it is the uninstall that can leave a removal pending. The line
  // is logged whatever |code| is, and does not change it.
  if (line.mode == RunMode::kUninstall && records.removal_pending()) {
    log.Line("the running program copy and its folder go at the next restart");
  }
  return code;
}

// |progress_| keeps the parent's console attached until it gets an empty text. A process can be
// attached to only one console at a time, so the line must be cleared before a report is written
// there.
void Win32Host::ShowProgress(std::string_view text) { progress_.Show(text); }

void Win32Host::ShowVerifyReport(const CommandLine& line, std::string_view report,
                                 ExitCode code) {
  // The report goes to the starting console; without one, into a box, whose
  // length Windows does not bound: cut to its first items and its summary.
  if (WriteToParentConsole(report) || line.ui == UiLevel::kQuiet) return;
  constexpr std::size_t kMaxBox = 4000;
  std::string text(report);
  // Keeps the first 4000 characters and the last line. The search starts at size - 2 to step over
  // the final newline: in "a\nb\nsum\n", 8 long, it starts at 6, finds the newline at 3, and the
  // tail from 4 is "sum\n". Both parts are taken from the full text before the assignment replaces
  // it.
  if (text.size() > kMaxBox) {
    text = text.substr(0, kMaxBox) + "\n...\n" +
           text.substr(text.rfind('\n', text.size() - 2) + 1);
  }
  // Only kInstalled gets the plain box; any other code shows the exclamation icon.
  window_.MessageBox(text, code == ExitCode::kInstalled ? kMbOk : kMbIconExclamation,
                     std::nullopt);
}
