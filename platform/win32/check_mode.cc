#include "platform/win32/check_mode.h"

#include <string>

#include "check/check_run.h"
#include "platform/platform.h"
#include "platform/win32/cng_crypto.h"
#include "platform/win32/parent_console.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_record_store.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_window.h"
#include "registry/product.h"
#include "seal/carried_keys.h"

namespace {

// The folder |path| names, made absolute against the current folder.
std::string FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return path;
  full.resize(n);
  return Narrow(full);
}

}  // namespace

int RunCheckMode(Win32Window& window, const CommandLine& line) {
  const std::string delivery =
      line.delivery.empty() ? window.ProgramFolder() : FullPath(line.delivery);
  const DWORD attributes = GetFileAttributesW(Widen(delivery).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::string problem =
        "module-setup: no such delivery folder: " + delivery + "\n";
    if (!WriteToParentConsole(problem))
      window.MessageBox(problem, kMbIconExclamation, std::nullopt);
    return static_cast<int>(ExitCode::kUsage);
  }
  // The log, when asked for, is the one file a check writes. It is opened as
  // an install's is, before the check runs: a reparse point, a device or a
  // missing folder is refused and nothing is written.
  std::unique_ptr<Win32Log> log;
  if (!line.log_path.empty()) {
    std::string err;
    log = Win32Log::Open(WinPath(line.log_path), &err);
    if (!log) {
      const std::string problem = "module-setup: " + err + "\n";
      if (!WriteToParentConsole(problem))
        window.MessageBox(problem, kMbIconExclamation, std::nullopt);
      return static_cast<int>(ExitCode::kUsage);
    }
  }
  Win32FileSystem files;
  Win32Registry registry(ProductRegistryPath);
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
  std::string report, summary;
  const CheckExitCode status =
      RunCheck(platform, Delivery{delivery}, CheckSettings{}, line, &report, &summary);
  const bool logged = !log || log->WriteAll(report);
  const std::string err = "cannot write " + line.log_path;
  if (!WriteToParentConsole(report)) {
    std::string text = "Delivery check of " + delivery + ":\n" + summary;
    if (!line.log_path.empty()) {
      text += logged ? "\n\nThe full report is in " + line.log_path : "\n\n" + err;
    }
    window.MessageBox(text, status == CheckExitCode::kClean ? kMbOk : kMbIconExclamation,
                      std::nullopt);
  } else if (!logged) {
    WriteToParentConsole(err + "\n");
  }
  return static_cast<int>(status);
}
