// The run-events port: each run's start and end, for the machine's own
// record of what ran, which administrators collect from many machines (on
// Windows the Application event log). The core decides each event's id,
// severity and facts; a layer only writes them down, and a layer without
// such a record writes nothing.
#ifndef PLATFORM_RUN_EVENTS_H_
#define PLATFORM_RUN_EVENTS_H_

#include <cstddef>
#include <string_view>

// The events' ids. Stable: monitoring rules select on them.
inline constexpr int kEventRunStarted = 1000;     // a run started
inline constexpr int kEventRunSucceeded = 1001;   // it ended with status 0
inline constexpr int kEventRunIncomplete = 1002;  // it ended with status 1
inline constexpr int kEventRunBusy = 1003;        // another run held it past the wait
inline constexpr int kEventRunFailed = 1004;      // refused, unreadable, undone, internal

enum class EventSeverity { kInformation, kWarning, kError };

struct RunStarted {
  std::string_view mode;      // "install", "uninstall", "repair" or "verify"
  std::string_view delivery;  // the delivery folder
};

struct RunEnded {
  int id;  // one of the kEventRun ids but kEventRunStarted
  EventSeverity severity;
  std::string_view mode;      // as RunStarted's
  std::string_view delivery;  // as RunStarted's
  int exit_status;            // the number the program ends with
  std::string_view summary;   // what the log's closing line says
  // What the run did: the files an install's record lists, the items an
  // uninstall removed or a repair put back, the files a verify checked;
  // the delivery's courses; the items that failed (for a verify, that
  // differ) and that were kept on purpose (a user's file kept beside an
  // install's, an item an uninstall left).
  std::size_t done = 0, courses = 0, failed = 0, kept = 0;
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // Writes that a run started. Never fails visibly: an event that cannot be
  // written is lost.
  virtual void Started(const RunStarted& run) = 0;
  // Writes how a run ended, as Started does.
  virtual void Ended(const RunEnded& run) = 0;
};

// The port of a layer that keeps no record of runs: writes nothing.
RunEvents& NoRunEvents();

#endif  // PLATFORM_RUN_EVENTS_H_
