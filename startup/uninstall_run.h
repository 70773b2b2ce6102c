// The uninstall run: takes off what the install of this delivery recorded,
// and nothing else. It shares the ports, the manifest reader and the install
// record with the install run, nothing more.
#ifndef STARTUP_UNINSTALL_RUN_H_
#define STARTUP_UNINSTALL_RUN_H_

#include "platform/platform.h"
#include "startup/exit_code.h"

// Reads the delivery's manifest to find its install record, then removes
// its course values and empty keys, the files that still hold what was
// installed and that no other delivery's record holds, the folders it made
// once empty, its uninstall entry and its record. A file changed since the
// install is kept and logged. Returns kRefused, removing nothing, when this
// delivery has no record; kInstalledWithFailures when something could not be
// removed (the record then stays, so that a later run can finish).
ExitCode RunUninstall(Platform& platform);

#endif  // STARTUP_UNINSTALL_RUN_H_
