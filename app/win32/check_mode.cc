/*
 * Runs the delivery check on the Win32 layer and shows its result. The first function builds the
 * ports as locals, joins them in a Platform and hands that to RunCheck, which fills the report and
 * the summary. The second takes those texts and prefers the starting console, with a message box
 * as the fallback.
 */
#include "app/win32/check_mode.h"

#include <string>

#include "app/win32/parent_console.h"
#include "check/check_run.h"
#include "platform/platform.h"
#include "platform/win32/cng_crypto.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_record_store.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_text.h"
#include "seal/carried_keys.h"

CheckExitCode CheckOnWindows(Win32Window& window, const CommandLine& line,
                             std::string_view delivery, std::string* report,
                             std::string* summary) {
  Win32FileSystem files;
  Win32Registry registry;
  // Read only: the check plans the install's record, and an update's, from
  // the records already there.
  Win32RecordStore records(DefaultRecordFolder(), RunningProgramPath());
  // Passed on by address below, so it must live until RunCheck has returned.
  CngCrypto crypto;
  Platform platform{files,
                    registry,
                    window,
                    DiscardingLog(),
                    records,
                    kCheckLockWait,
                    SealTrust{CarriedSealKeys(), &crypto}};
  return RunCheck(platform, Delivery{std::string(delivery)}, CheckSettings{}, line,
                  report, summary);
}

void ShowWindowsCheckReport(Win32Window& window, const CommandLine& line,
                            std::string_view delivery, std::string_view report,
                            std::string_view summary, CheckExitCode status,
                            std::string_view log_problem) {
  // The console gets the full report, and the log's problem after it on a line of its own; no box
  // follows.
  if (WriteToParentConsole(report)) {
    if (!log_problem.empty()) WriteToParentConsole(std::string(log_problem) + "\n");
    return;
  }
  std::string text =
      "Delivery check of " + std::string(delivery) + ":\n" + std::string(summary);
  // Without a log on the command line, the box holds the summary alone.
  if (!line.log_path.empty()) {
    text += log_problem.empty() ? "\n\nThe full report is in " + line.log_path
                                : "\n\n" + std::string(log_problem);
  }
  // Warnings count as not clean, so they get the exclamation icon too.
  window.MessageBox(text, status == CheckExitCode::kClean ? kMbOk : kMbIconExclamation,
                    std::nullopt);
}
