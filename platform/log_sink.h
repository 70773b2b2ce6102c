// The log port: what a run did, one line per step, for the person who reads
// it after an unattended run. A run without a log writes to a sink that
// drops every line.
#ifndef PLATFORM_LOG_SINK_H_
#define PLATFORM_LOG_SINK_H_

#include <string_view>

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Appends |text| to the log, each of its lines on a line of its own
  // stamped with the local date and time, every line after the first
  // indented; other control characters show as \xNN. Never fails visibly: a
  // line that cannot be written is lost.
  void Line(std::string_view text);

 protected:
  // Writes one stamped line of text without a line break. Calls come one at
  // a time.
  virtual void WriteLine(std::string_view line) = 0;
};

// The sink that drops every line.
LogSink& DiscardingLog();

// The stamp that begins each line: "YYYY-MM-DD HH:MM:SS.mmm ".
struct LogTime {
  int year, month, day, hour, minute, second, millisecond;
};
std::string_view FormatLogStamp(const LogTime& time, char (&buffer)[32]);

#endif  // PLATFORM_LOG_SINK_H_
