// module-setup.exe: the installer as a Windows program. The delivery folder is
// the folder that holds it; its switches choose how the run shows itself.
#include "platform/win32/windows_api.h"
//
#include <commctrl.h>
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/program_info.h"
#include "platform/win32/check_mode.h"
#include "platform/win32/cng_crypto.h"
#include "platform/win32/parent_console.h"
#include "platform/win32/process_token.h"
#include "platform/win32/win32_event_log.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_record_store.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"
#include "seal/carried_keys.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"
#include "startup/install_run.h"
#include "startup/repair_run.h"
#include "startup/unattended_window.h"
#include "startup/uninstall_run.h"
#include "startup/verify_run.h"

namespace {

// Loads the common controls (for the animation) from the system folder only.
// comctl32 is not one of the DLLs that Windows always takes from the system
// folder, so it is not imported: a DLL of that name planted beside the
// program must never be loaded.
bool LoadCommonControls() {
  HMODULE comctl32 =
      LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!comctl32) return false;
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto init = reinterpret_cast<InitFunction>(
      reinterpret_cast<void*>(GetProcAddress(comctl32, "InitCommonControlsEx")));
  if (!init) return false;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_ANIMATE_CLASS};
  return init(&controls) != FALSE;
}

// Asks Windows not to follow, for this process, a junction or symbolic link
// that someone other than an administrator made. Windows before 10 (version
// 2004) has no such policy, and Wine accepts it without effect: the
// program's own checks must hold without it.
void TrustOnlyAdministratorsLinks() {
  // The policy's number and record, which older SDK headers lack.
  constexpr int kProcessRedirectionTrustPolicy = 16;
  struct RedirectionTrustPolicy {
    DWORD flags;  // bit 0: EnforceRedirectionTrust
  } policy = {1};
  using SetPolicyFunction = BOOL(WINAPI*)(int, PVOID, SIZE_T);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return;
  auto set_policy = reinterpret_cast<SetPolicyFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetProcessMitigationPolicy")));
  if (set_policy) set_policy(kProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

// The program's arguments, without its own name, as the code page's text.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

// Shows |text| on the starting console, or in a box when there is none
// and the run may show one.
void Tell(Win32Window& window, const std::string& text, unsigned style,
          bool quiet = false) {
  if (!WriteToParentConsole(text) && !quiet) {
    window.MessageBox(text, style, std::nullopt);
  }
}

// The log the command line asks for: the named file; without one, a new one
// in the temporary folder where WritesDefaultLog says so; or none. |path|
// is set to its full path.
std::unique_ptr<LogSink> OpenLog(const CommandLine& line, std::wstring* path,
                                 std::string* err) {
  if (!line.log_path.empty()) {
    // As a reader would type it: full, without the long-path prefix.
    const std::wstring given = Widen(line.log_path);
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()),
                                     full.data(), nullptr);
    *path = n > 0 && n < full.size() ? full.substr(0, n) : given;
    return Win32Log::Open(WinPath(line.log_path), err);
  }
  if (!WritesDefaultLog(line)) return nullptr;
  return Win32Log::CreateInTemp(path, err);
}

// The number the program ends with: a busy run ends as Windows' own
// installer's does, which deployment tools retry.
int Status(ExitCode code) { return ExitStatus(code, StatusNumbers::kWindows); }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Security: an installer is often started from a download folder, where a
  // planted DLL could wait. Before anything else, every later DLL load is
  // limited to the system folder; the program imports only DLLs that Windows
  // already takes from there.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Security: the program runs elevated but writes into folders that others
  // may be able to change, and reads a delivery that anyone could have put
  // together. It follows no reparse point below the product folder and reads
  // nothing that resolves outside the delivery (Win32FileSystem's bounds, set
  // by the core). Those checks look before they open, so a link planted
  // between the look and the open would still be followed; Windows closes
  // that gap for links made without administrator rights when the process
  // asks it to, which it does here, before any file is opened. Where the
  // policy is missing, the checks stand alone.
  TrustOnlyAdministratorsLinks();
  LoadCommonControls();

  Win32Window window(instance);
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(Arguments(), SwitchStyle::kWindows, &line, &problem)) {
    Tell(window, problem + "\n\n" + UsageText(SwitchStyle::kWindows, ""),
         kMbIconExclamation);
    return Status(ExitCode::kUsage);
  }
  switch (line.mode) {
    case RunMode::kHelp:
      Tell(window, UsageText(SwitchStyle::kWindows, ""), kMbOk);
      return 0;
    case RunMode::kCheck:
      return RunCheckMode(window, line);
    case RunMode::kVersion:
    case RunMode::kSeal:
      Tell(window, "This switch is not built into this program.\n", kMbIconExclamation);
      return Status(ExitCode::kUsage);
    case RunMode::kUninstall:
    case RunMode::kVerify:
    case RunMode::kRepair:
    case RunMode::kInstall:
      break;
  }
  const bool quiet = line.ui == UiLevel::kQuiet;
  // A log that cannot be written stops the run before it does anything.
  std::string err;
  std::wstring log_path;
  std::unique_ptr<LogSink> log = OpenLog(line, &log_path, &err);
  if (!log && !err.empty()) {
    Tell(window, err + "\n", kMbIconExclamation, quiet);
    return Status(ExitCode::kUsage);
  }
  LogSink& sink = log ? *log : DiscardingLog();
  sink.Line("module-setup.exe " MODULE_SETUP_VERSION_TEXT "; command line: " +
            Narrow(GetCommandLineW()));
  sink.Line(Elevated() ? "running with administrator rights"
                       : "running without administrator rights");

  UnattendedWindow unattended(window, sink, line.ui);
  WindowFramework& shown =
      line.ui == UiLevel::kFull ? static_cast<WindowFramework&>(window) : unattended;
  Win32RecordStore records(DefaultRecordFolder(), RunningProgramPath());
  records.KeepEventSource();
  // Each run's start and end go to the Application event log, quiet and
  // passive runs' too: where administrators collect what ran.
  Win32EventLog events(GetCommandLineW(), log ? log_path : L"");
  Win32FileSystem files;
  Win32Registry registry(ProductRegistryPath);
  // A long copy, and the registration of many courses, keep the window
  // painting and answering.
  files.SetPump([&window] { window.Yield(); });
  registry.SetPump([&window] { window.Yield(); });
  records.SetPump([&window] { window.Yield(); });
  const std::chrono::seconds lock_wait(line.wait_seconds);
  CngCrypto crypto;
  Platform platform{files,
                    registry,
                    shown,
                    sink,
                    records,
                    lock_wait,
                    SealTrust{CarriedSealKeys(), &crypto},
                    StatusNumbers::kWindows,
                    events};
  const Delivery given{window.ProgramFolder()};
  if (line.mode == RunMode::kRepair)
    return Status(
        RunRepair(platform, given, {line.allow_unsealed, line.allow_downgrade}));
  if (line.mode == RunMode::kVerify) {
    // The report goes to the starting console; without one, into a box,
    // whose length Windows does not bound.
    std::string report;
    ExitCode code = ExitCode::kInternalError;
    {
      // A large delivery shows how far the comparison has come, a few times
      // a second at most.
      ConsoleProgress progress;
      auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
      code = RunVerify(
          platform, given, line.format,
          [&progress, &last](std::size_t done, std::size_t total) {
            if (total < 1000) return;
            const auto now = std::chrono::steady_clock::now();
            if (done == total) return progress.Show("");
            if (now - last < std::chrono::milliseconds(200)) return;
            last = now;
            progress.Show("verifying: " + std::to_string(done) + " of " +
                          std::to_string(total) + " files");
          },
          &report);
    }
    if (!WriteToParentConsole(report) && !quiet) {
      constexpr std::size_t kMaxBox = 4000;
      if (report.size() > kMaxBox) {
        // The first items and the summary line.
        report = report.substr(0, kMaxBox) + "\n...\n" +
                 report.substr(report.rfind('\n', report.size() - 2) + 1);
      }
      window.MessageBox(report, code == ExitCode::kInstalled ? kMbOk : kMbIconExclamation,
                        std::nullopt);
    }
    return Status(code);
  }
  if (line.mode != RunMode::kUninstall)
    return Status(RunInstall(platform, given,
                             {line.atomic, {line.allow_unsealed, line.allow_downgrade}}));
  const ExitCode code = RunUninstall(platform, given);
  if (records.removal_pending()) {
    sink.Line("the running program copy and its folder go at the next restart");
  }
  return Status(code);
}
