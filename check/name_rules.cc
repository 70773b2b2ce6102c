/*
 * Tests names for blanks at either end and measures how far apart two names are, as the
 * Levenshtein distance of their case folded forms.
 */
#include "check/name_rules.h"

#include <algorithm>
#include <vector>

#include "platform/case_fold.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool HasSurroundingBlank(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::string x = FoldedName(a), y = FoldedName(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // |diagonal| keeps the previous row's value at j - 1, which row[j - 1] no longer holds.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}
