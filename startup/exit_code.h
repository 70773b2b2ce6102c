// The program's exit statuses. The values are stable: scripts that run the
// installer unattended test them.
#ifndef STARTUP_EXIT_CODE_H_
#define STARTUP_EXIT_CODE_H_

enum class ExitCode : int {
  kInstalled = 0,              // every step done
  kInstalledWithFailures = 1,  // the run completed, some items not installed
  kRefused = 2,                // manifest missing, product missing or too old
  kManifestUnreadable = 3,     // info.txt ends early or overflows a limit
  kUndone = 4,                 // all or nothing: an item failed, and the run was undone
  kUsage = 64,                 // bad command line (portable program only)
  kInternalError = 70,         // a failure nobody handled
  kBusy = 75,                  // another install or uninstall is running: try again
};

// A delivery check's statuses.
enum class CheckExitCode : int {
  kClean = 0,     // no finding
  kWarnings = 1,  // warnings only
  kErrors = 2,    // an install would refuse, fail, or lose something meant to ship
};

#endif  // STARTUP_EXIT_CODE_H_
