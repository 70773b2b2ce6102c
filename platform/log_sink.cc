#include "platform/log_sink.h"

#include <cstdio>

void LogSink::Line(std::string_view text) {
  // A box text spans lines; each gets its own stamp so that grep finds it.
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    WriteLine(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

namespace {

class Discarding : public LogSink {
 protected:
  void WriteLine(std::string_view) override {}
};

}  // namespace

LogSink& DiscardingLog() {
  static Discarding sink;
  return sink;
}

std::string_view FormatLogStamp(const LogTime& t, char (&buffer)[32]) {
  const int n =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year,
                    t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  return std::string_view(buffer, n > 0 && n < 32 ? static_cast<std::size_t>(n) : 0);
}
