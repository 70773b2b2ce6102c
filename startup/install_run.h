// The install run: Main, then the install window's run, then the status the
// program ends with. The same run serves every install and the check's plan,
// whatever platform it is given.
#ifndef STARTUP_INSTALL_RUN_H_
#define STARTUP_INSTALL_RUN_H_

#include "install/install_state.h"
#include "platform/platform.h"
#include "seal/delivery_seal.h"
#include "startup/exit_code.h"

// The whole program: the install run on a state of its own. Returns the exit
// status; a failure nobody handled goes to the framework's error report.
// With |all_or_nothing|, an install in which any item fails is undone whole
// (kUndone), as one that is killed is by the next run.
ExitCode RunInstaller(Platform& platform, bool all_or_nothing = false);

ExitCode RunInstaller(Platform& platform, bool all_or_nothing, SealOptions seal);

// RunInstaller with the install state the run leaves behind in |state|.
ExitCode RunInstall(InstallState& state, Platform& platform);

#endif  // STARTUP_INSTALL_RUN_H_
