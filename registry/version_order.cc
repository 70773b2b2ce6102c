#include "registry/version_order.h"

#include <algorithm>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Sign(int v) { return (v > 0) - (v < 0); }

// Takes the run of digits at the front of |text| off it.
std::string_view TakeNumber(std::string_view* text) {
  std::size_t n = 0;
  while (n < text->size() && IsDigit((*text)[n])) ++n;
  const std::string_view number = text->substr(0, n);
  text->remove_prefix(n);
  return number;
}

// Compares two runs of digits as numbers, whatever their length.
int CompareNumbers(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size() - 1));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size() - 1));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  // Each text is a row of symbols: a byte that is not a digit, or a whole run
  // of digits standing for its number. A number sorts where a digit would
  // among bytes. Rows compare symbol by symbol, so the order is total.
  while (!a.empty() && !b.empty()) {
    const bool da = IsDigit(a.front()), db = IsDigit(b.front());
    if (da && db) {
      if (const int c = CompareNumbers(TakeNumber(&a), TakeNumber(&b)); c != 0) return c;
      continue;
    }
    const auto ca = static_cast<unsigned char>(a.front());
    const auto cb = static_cast<unsigned char>(b.front());
    if (da != db) return da ? (cb < '0' ? 1 : -1) : (ca < '0' ? -1 : 1);
    if (ca != cb) return ca < cb ? -1 : 1;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
}
