// The verify run: compares an installed delivery with its install record
// and reports what is no longer as installed, writing nothing.
#ifndef STARTUP_VERIFY_RUN_H_
#define STARTUP_VERIFY_RUN_H_

#include <string>

#include "manifest/delivery.h"
#include "platform/platform.h"
#include "record/record_compare.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"

// Reads the delivery's manifest for its record and, holding the record
// store's run lock, compares every recorded file, folder and value with
// what is there now. Sets |report| to the report in |format|: one line per
// item that differs, sorted, then a summary line (text); or one JSON
// document. Returns kInstalled when everything is as installed,
// kInstalledWithFailures when something is not or the record cannot be
// trusted, kRefused when the delivery is not installed, kManifestUnreadable
// and kBusy as an install does.
ExitCode RunVerify(Platform& platform, const Delivery& delivery, ReportFormat format,
                   const CompareProgress& progress, std::string* report);

#endif  // STARTUP_VERIFY_RUN_H_
