#include "platform/win32/win32_event_log.h"

#include <string_view>

#include "platform/win32/win32_text.h"
// The message table's ids, made by windmc from run_events.mc.
#include "run_events.h"

static_assert(MSG_RUN_STARTED == kEventRunStarted &&
                  MSG_RUN_SUCCEEDED == kEventRunSucceeded &&
                  MSG_RUN_INCOMPLETE == kEventRunIncomplete &&
                  MSG_RUN_BUSY == kEventRunBusy && MSG_RUN_FAILED == kEventRunFailed,
              "the message table and the core number the events alike");

namespace {

constexpr wchar_t kSourcesKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
constexpr DWORD kTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

// A registry key that is closed when it goes out of scope.
class ScopedKey {
 public:
  ScopedKey() = default;
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::wstring SourceKey() { return std::wstring(kSourcesKey) + L"\\" + kEventSourceName; }

std::wstring Text(std::string_view text) { return Widen(text); }
std::wstring Number(std::size_t n) { return std::to_wstring(n); }

WORD TypeOf(EventSeverity severity) {
  switch (severity) {
    case EventSeverity::kInformation:
      return EVENTLOG_INFORMATION_TYPE;
    case EventSeverity::kWarning:
      return EVENTLOG_WARNING_TYPE;
    case EventSeverity::kError:
      return EVENTLOG_ERROR_TYPE;
  }
  return EVENTLOG_ERROR_TYPE;
}

}  // namespace

Win32EventLog::Win32EventLog(std::wstring command_line, std::wstring log_path)
    : command_line_(std::move(command_line)), log_path_(std::move(log_path)) {
  if (log_path_.empty()) log_path_ = L"none";
}

Win32EventLog::~Win32EventLog() {
  if (source_) DeregisterEventSource(source_);
}

void Win32EventLog::Started(const RunStarted& run) {
  const std::wstring texts[] = {Text(run.mode), Text(run.delivery), command_line_,
                                log_path_};
  Report(EVENTLOG_INFORMATION_TYPE, kEventRunStarted, texts, 4);
}

void Win32EventLog::Ended(const RunEnded& run) {
  const std::wstring texts[] = {Text(run.mode),
                                Text(run.delivery),
                                Number(static_cast<std::size_t>(run.exit_status)),
                                Text(run.summary),
                                Number(run.done),
                                Number(run.courses),
                                Number(run.failed),
                                Number(run.kept),
                                log_path_};
  Report(TypeOf(run.severity), static_cast<DWORD>(run.id), texts, 9);
}

void Win32EventLog::Report(WORD type, DWORD id, const std::wstring* texts, WORD count) {
  // The source is opened once: a run writes two events.
  if (!source_) source_ = RegisterEventSourceW(nullptr, kEventSourceName);
  if (!source_) return;
  const wchar_t* strings[9] = {};
  for (WORD i = 0; i < count && i < 9; ++i) strings[i] = texts[i].c_str();
  ReportEventW(source_, type, 0, id, nullptr, count, 0, strings, nullptr);
}

bool RegisterRunEventSource(const std::wstring& message_file, std::string* err) {
  if (RunEventMessageFile() == message_file) {
    DWORD types = 0, size = sizeof types;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, SourceKey().c_str(), L"TypesSupported",
                     RRF_RT_REG_DWORD, nullptr, &types, &size) == ERROR_SUCCESS &&
        types == kTypesSupported) {
      return true;
    }
  }
  ScopedKey key;
  LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SourceKey().c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, key.out(), nullptr);
  if (r == ERROR_SUCCESS) {
    // Expandable, as Windows' own sources' are; the path is written whole.
    r = RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(message_file.c_str()),
                       static_cast<DWORD>((message_file.size() + 1) * sizeof(wchar_t)));
  }
  if (r == ERROR_SUCCESS) {
    r = RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&kTypesSupported),
                       sizeof kTypesSupported);
  }
  if (r != ERROR_SUCCESS) {
    *err = "cannot register the event source: " + ErrorText(static_cast<DWORD>(r));
    return false;
  }
  return true;
}

std::wstring RunEventMessageFile() {
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = sizeof path;
  // Read as written, not expanded: it is compared with the path written.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, SourceKey().c_str(), L"EventMessageFile",
                   RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | RRF_RT_REG_SZ, nullptr, path,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return path;
}

bool UnregisterRunEventSource(std::string* err) {
  const LSTATUS r = RegDeleteKeyW(HKEY_LOCAL_MACHINE, SourceKey().c_str());
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return true;
  *err = "cannot remove the event source: " + ErrorText(static_cast<DWORD>(r));
  return false;
}
