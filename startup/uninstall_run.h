// The uninstall run: takes off what the install of this delivery recorded,
// and nothing else. It shares the ports, the manifest reader and the install
// record with the install run, nothing more.
#ifndef STARTUP_UNINSTALL_RUN_H_
#define STARTUP_UNINSTALL_RUN_H_

#include "manifest/delivery.h"
#include "platform/platform.h"
#include "startup/exit_code.h"

// Reads the delivery's manifest to find its install record and, holding the
// record store's run lock, checks the record against the product as it is
// now; then removes its course values and empty keys (or sets back what they
// held before), the files that still hold what was installed, belong to the
// installing account and that no other delivery's record holds, the folders
// it made once empty, its uninstall entry and its record. What it keeps is
// logged and named in the closing box. Returns kRefused, removing nothing,
// when this delivery has no record at all; kBusy when another run held the
// lock past the wait; kInstalledWithFailures when the record, another record
// or the registry cannot be read or trusted (removing nothing), or when
// something could not be removed (the record then stays, so that a later run
// can finish).
ExitCode RunUninstall(Platform& platform, const Delivery& delivery);

#endif  // STARTUP_UNINSTALL_RUN_H_
