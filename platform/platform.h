// The ports through which the installer reaches the world.
#ifndef PLATFORM_PLATFORM_H_
#define PLATFORM_PLATFORM_H_

#include <chrono>

#include "platform/file_system.h"
#include "platform/log_sink.h"
#include "platform/record_store.h"
#include "platform/registry.h"
#include "platform/run_events.h"
#include "platform/seal_crypto.h"
#include "platform/window.h"

// Whose exit statuses a run ends with: the portable program's, or the
// Windows program's, whose busy status is the one Windows' own installer
// ends with (startup/exit_code.h).
enum class StatusNumbers { kPortable, kWindows };

struct Platform {
  FileSystem& files;
  Registry& registry;
  WindowFramework& window;
  // A run that keeps no log or no install record leaves these as they are.
  LogSink& log = DiscardingLog();
  RecordStore& records = NoRecordStore();
  // How long a run waits for another run's hold on the record store.
  std::chrono::milliseconds lock_wait = std::chrono::minutes(5);
  // The keys a delivery's seal must be signed by, and how a signature is
  // checked.
  SealTrust seal = {};
  // The numbers the run's log and reports give its exit status in.
  StatusNumbers statuses = StatusNumbers::kPortable;
  // Where each run's start and end are written for the machine's record.
  RunEvents& events = NoRunEvents();
};

#endif  // PLATFORM_PLATFORM_H_
