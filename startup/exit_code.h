// The program's exit statuses. The values are stable: scripts and deployment
// tools that run the installer unattended test them.
#ifndef STARTUP_EXIT_CODE_H_
#define STARTUP_EXIT_CODE_H_

#include "platform/platform.h"

enum class ExitCode : int {
  kInstalled = 0,              // every step done
  kInstalledWithFailures = 1,  // the run completed, some items not installed
  kRefused = 2,                // manifest missing, product missing or too old
  kManifestUnreadable = 3,     // info.txt ends early or overflows a limit
  kUndone = 4,                 // all or nothing: an item failed, and the run was undone
  kUsage = 64,                 // bad command line, or a log that cannot be written
  kInternalError = 70,         // a failure nobody handled
  kBusy = 75,  // another install or uninstall is running, nothing done: try again
               // (EX_TEMPFAIL; the portable program's number for it)
};

// kBusy as the Windows program ends with it: ERROR_INSTALL_ALREADY_RUNNING,
// which deployment tools retry by default.
inline constexpr int kWindowsBusyStatus = 1618;

// The number the program ends with for |code|: ExitCode's own, but for a
// busy run of the Windows program, which ends as Windows' own installer does.
constexpr int ExitStatus(ExitCode code, StatusNumbers numbers) {
  if (code == ExitCode::kBusy && numbers == StatusNumbers::kWindows) {
    return kWindowsBusyStatus;
  }
  return static_cast<int>(code);
}

// A delivery check's statuses.
enum class CheckExitCode : int {
  kClean = 0,     // no finding
  kWarnings = 1,  // warnings only
  kErrors = 2,    // an install would refuse, fail, or lose something meant to ship
};

#endif  // STARTUP_EXIT_CODE_H_
