#include "platform/log_sink.h"

#include <cstdio>
#include <string>

void LogSink::Line(std::string_view text) {
  // A box text spans lines; each gets its own stamp so that grep finds it,
  // and every line after the first is indented, so that no text can pass
  // for a step of its own. Other control characters show as \xNN.
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool first = true;
  std::string shown;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    shown.assign(first ? "" : "  ");
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 15];
      } else {
        shown += c;
      }
    }
    WriteLine(shown);
    first = false;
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
