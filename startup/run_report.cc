#include "startup/run_report.h"

void ReportRunStarted(Platform& platform, std::string_view mode,
                      std::string_view delivery) {
  platform.events.Started({mode, delivery});
}

void ReportRunEnded(Platform& platform, std::string_view mode, std::string_view delivery,
                    ExitCode code, std::string_view summary, const RunTotals& totals) {
  // A busy run did nothing and is worth trying again, which is no failure of
  // the machine; everything but a whole success and a busy run calls for an
  // administrator.
  RunEnded run{kEventRunFailed,
               EventSeverity::kError,
               mode,
               delivery,
               ExitStatus(code, platform.statuses),
               summary};
  switch (code) {
    case ExitCode::kInstalled:
      run.id = kEventRunSucceeded;
      run.severity = EventSeverity::kInformation;
      break;
    case ExitCode::kInstalledWithFailures:
      run.id = kEventRunIncomplete;
      run.severity = EventSeverity::kWarning;
      break;
    case ExitCode::kBusy:
      run.id = kEventRunBusy;
      run.severity = EventSeverity::kWarning;
      break;
    case ExitCode::kRefused:
    case ExitCode::kManifestUnreadable:
    case ExitCode::kUndone:
    case ExitCode::kUsage:
    case ExitCode::kInternalError:
      break;
  }
  run.done = totals.done;
  run.courses = totals.courses;
  run.failed = totals.failed;
  run.kept = totals.kept;
  platform.events.Ended(run);
}
