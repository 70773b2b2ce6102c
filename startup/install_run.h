// The install run: Main, then the copy the install window starts, then the
// status the program ends with. The same run serves every install and the
// check's plan, whatever platform it is given.
#ifndef STARTUP_INSTALL_RUN_H_
#define STARTUP_INSTALL_RUN_H_

#include <optional>

#include "install/install_state.h"
#include "install/install_window.h"
#include "manifest/delivery.h"
#include "platform/platform.h"
#include "record/run_lock.h"
#include "seal/delivery_seal.h"
#include "startup/exit_code.h"

// What the command line asks of an install.
struct InstallOptions {
  // An install in which any item fails is undone whole (kUndone), as one
  // that is killed is by the next run.
  bool all_or_nothing = false;
  SealOptions seal;
};

// The whole program's install of |delivery|. Returns the exit status; a
// failure nobody handled goes to the framework's error report. |left| (may
// be null) gets the install state the run leaves behind.
ExitCode RunInstall(Platform& platform, const Delivery& delivery,
                    const InstallOptions& options = {}, InstallState* left = nullptr);

// The copy the install window starts once Main has accepted the delivery:
// lock (taking |lock|, which the caller lets go once the window is gone),
// settling, earlier record, seal edition, journal, content, install folder,
// courses, record, undo. Returns the box it ends with.
// |seal| is the delivery's seal as Main found it.
std::optional<ClosingBox> RunCopy(InstallState& state, Platform& platform, RunLock& lock,
                                  const Delivery& delivery, const InstallOptions& options,
                                  const std::optional<DeliverySeal>& seal);

#endif  // STARTUP_INSTALL_RUN_H_
