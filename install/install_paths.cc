#include "install/install_paths.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A part of dots and blanks only: Windows trims trailing dots and blanks,
// which leaves the folder itself ("", ".") or its parent ("..").
bool IsDotOrBlankPart(std::string_view part) {
  return !part.empty() && part.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

bool StaysInsideFolder(std::string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  // "X:" opens a path on another drive; Windows takes any character there.
  if (name.size() >= 2 && name[1] == ':') return false;
  bool has_part = false;
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(0, end);
    if (IsDotOrBlankPart(part)) return false;
    has_part = has_part || !part.empty();
    name.remove_prefix(end == name.size() ? end : end + 1);
  }
  return has_part;
}

std::string InProductFolder(std::string_view product_folder, std::string_view name) {
  std::string path(product_folder);
  if (path.empty() || !IsSeparator(path.back())) path += '\\';
  path += name;
  return path;
}
