// The run-events port on Windows: each run's start and end as one event
// each in the Application event log, from the program's own event source,
// whose message table (run_events.mc) is in the program's resources. And
// that source's registration, which tells Event Viewer where the message
// table is: the program's copy in the record store.
#ifndef PLATFORM_WIN32_WIN32_EVENT_LOG_H_
#define PLATFORM_WIN32_WIN32_EVENT_LOG_H_

#include <string>

#include "platform/run_events.h"
#include "platform/win32/windows_api.h"

// The event source, also the name of its key below
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application.
inline constexpr wchar_t kEventSourceName[] = L"Velmoric 1.0 Module Setup";

class Win32EventLog : public RunEvents {
 public:
  // Every event names |command_line| (the whole of it) and |log_path|
  // (empty: the run keeps no log).
  Win32EventLog(std::wstring command_line, std::wstring log_path);
  ~Win32EventLog() override;
  Win32EventLog(const Win32EventLog&) = delete;
  Win32EventLog& operator=(const Win32EventLog&) = delete;

  // Windows writes an event of a source nobody registered too (Event
  // Viewer then shows its strings alone), and one it cannot write is lost:
  // a run never fails for its events.
  void Started(const RunStarted& run) override;
  void Ended(const RunEnded& run) override;

 private:
  void Report(WORD type, DWORD id, const std::wstring* texts, WORD count);

  std::wstring command_line_, log_path_;
  HANDLE source_ = nullptr;  // RegisterEventSourceW's, once an event is written
};

// Registers the event source with |message_file| as the file that holds
// its messages, unless it is registered so already. Needs administrator
// rights; returns false, with |err| set, when it could not.
bool RegisterRunEventSource(const std::wstring& message_file, std::string* err);

// The message file the event source is registered with; empty when it is not.
std::wstring RunEventMessageFile();

// Takes the event source's registration away; true when none is left.
bool UnregisterRunEventSource(std::string* err);

#endif  // PLATFORM_WIN32_WIN32_EVENT_LOG_H_
