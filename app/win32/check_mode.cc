#include "app/win32/check_mode.h"

#include <chrono>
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

std::string FullPath(std::string_view path) {
  const std::wstring wide = Widen(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::string(path);
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return std::string(path);
  full.resize(n);
  return Narrow(full);
}

CheckExitCode CheckOnWindows(Win32Window& window, const CommandLine& line,
                             std::string_view delivery, std::string* report,
                             std::string* summary) {
  Win32FileSystem files;
  Win32Registry registry;
  // Read only: the check plans the install's record, and an update's, from
  // the records already there.
  Win32RecordStore records(DefaultRecordFolder(), RunningProgramPath());
  CngCrypto crypto;
  Platform platform{files,
                    registry,
                    window,
                    DiscardingLog(),
                    records,
                    std::chrono::minutes(5),
                    SealTrust{CarriedSealKeys(), &crypto}};
  return RunCheck(platform, Delivery{std::string(delivery)}, CheckSettings{}, line, report,
                  summary);
}

void ShowWindowsCheckReport(Win32Window& window, const CommandLine& line,
                            std::string_view delivery, std::string_view report,
                            std::string_view summary, CheckExitCode status,
                            std::string_view log_problem) {
  if (WriteToParentConsole(report)) {
    if (!log_problem.empty()) WriteToParentConsole(std::string(log_problem) + "\n");
    return;
  }
  std::string text =
      "Delivery check of " + std::string(delivery) + ":\n" + std::string(summary);
  if (!line.log_path.empty()) {
    text += log_problem.empty() ? "\n\nThe full report is in " + line.log_path
                                : "\n\n" + std::string(log_problem);
  }
  window.MessageBox(text, status == CheckExitCode::kClean ? kMbOk : kMbIconExclamation,
                    std::nullopt);
}
