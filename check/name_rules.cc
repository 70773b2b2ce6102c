#include "check/name_rules.h"

#include <algorithm>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool HasSurroundingBlank(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

std::string ReservedNameProblem(std::string_view name) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      return "it holds a control character (code " + std::to_string(u) +
             "), which Windows does not allow in names";
    }
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return std::string("it holds the character ") + c +
             ", which Windows does not allow in names";
    }
  }
  // A final blank of the whole name is reported as a surrounding blank.
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
      return "\"" + std::string(part) +
             "\" ends in a dot or blank, which Windows drops from the name";
    }
    start = end + 1;
  }
  return {};
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::string x = FoldCase(a), y = FoldCase(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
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
