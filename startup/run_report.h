// What each run tells the run-events port (platform/run_events.h): its start,
// and its end with the event id and severity its exit status calls for.
#ifndef STARTUP_RUN_REPORT_H_
#define STARTUP_RUN_REPORT_H_

#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "startup/exit_code.h"

// What a run did, as its closing event counts it (see RunEnded).
struct RunTotals {
  std::size_t done = 0, courses = 0, failed = 0, kept = 0;
};

// Reports that a |mode| run from |delivery| started.
void ReportRunStarted(Platform& platform, std::string_view mode,
                      std::string_view delivery);

// Reports that it ended with |code|, its log's closing line saying |summary|.
void ReportRunEnded(Platform& platform, std::string_view mode, std::string_view delivery,
                    ExitCode code, std::string_view summary, const RunTotals& totals);

#endif  // STARTUP_RUN_REPORT_H_
