// The repair run: puts back, from the delivery, what an installed
// delivery's record holds and the disk or registry no longer does.
#ifndef STARTUP_REPAIR_RUN_H_
#define STARTUP_REPAIR_RUN_H_

#include "manifest/delivery.h"
#include "platform/platform.h"
#include "seal/delivery_seal.h"
#include "startup/exit_code.h"

// Reads the delivery's manifest for its record and, holding the record
// store's run lock, compares the record with what is there now (as verify
// does). Copies each missing or changed file again from the delivery, but
// only a delivery file that holds exactly what was installed (otherwise the
// file is listed and left); makes missing folders; writes missing or changed
// values again. Touches nothing else, and each item is logged. Returns
// kInstalled when everything is as installed afterwards,
// kInstalledWithFailures when something could not be put back or the record
// cannot be trusted (writing nothing), kRefused when the delivery is not
// installed, kManifestUnreadable and kBusy as an install does.
ExitCode RunRepair(Platform& platform, const Delivery& delivery, SealOptions seal = {});

#endif  // STARTUP_REPAIR_RUN_H_
