/*
 * Checks and rewrites relative names as text, without touching the disk. ResolveName, NameProblem
 * and StaysInsideFolder walk a name alike: they cut at the next "\" or "/", judge that part, and
 * drop it with its separator until nothing is left. ResolveName has StaysInsideFolder judge the
 * whole name before it trims anything.
 */
#include "manifest/install_paths.h"

#include "platform/scratch_names.h"
#include "platform/windows_names.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A part of dots and blanks only: Windows trims trailing dots and blanks,
// which leaves the folder itself ("", ".") or its parent ("..").
bool IsDotOrBlankPart(std::string_view part) {
  return !part.empty() && part.find_first_not_of(". ") == std::string_view::npos;
}

// Drops what Windows drops from the end of every name.
std::string_view TrimTrailingDotsAndBlanks(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' '))
    part.remove_suffix(1);
  return part;
}

}  // namespace

bool ResolveName(std::string_view name, std::string* resolved, std::string* why) {
  resolved->clear();
  // This must come before the trimming: ".." would trim to nothing and be skipped below as a
  // doubled separator, so "a\..\b" would pass as "a\b".
  if (!StaysInsideFolder(name)) {
    *why = "the name reaches outside its folder";
    return false;
  }
  while (!name.empty()) {
    std::size_t end = 0;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = TrimTrailingDotsAndBlanks(name.substr(0, end));
    name.remove_prefix(end == name.size() ? end : end + 1);
    if (part.empty()) continue;  // a doubled separator reads as one
    // Tested after the trim, so that "NUL. " is caught as NUL.
    if (IsDeviceName(part)) {
      why->assign(1, '"');
      why->append(part);
      why->append("\" is a device name, not a file or folder");
      return false;
    }
    if (!resolved->empty()) *resolved += '\\';
    *resolved += part;
  }
  return true;
}

std::string NameProblem(std::string_view path) {
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(0, end);
    path.remove_prefix(end == path.size() ? end : end + 1);
    if (part.empty()) continue;
    // The part goes in untrimmed, so the check sees the name as it was written; the first part
    // with a problem ends the walk.
    if (std::string why = CopiedNameProblem(part); !why.empty()) {
      return "\"" + ShownName(part) + "\": " + why;
    }
  }
  return {};
}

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

std::string ShownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : name) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass for a control character
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\0') {
      text += "\\0";
    } else if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      // The high half comes first: a line feed, 0x0A, gives "0" and then "A", shown as "\x0A".
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

std::string InProductFolder(std::string_view product_folder, std::string_view name) {
  std::string path(product_folder);
  // The empty test must come first, since back() needs at least one character.
  if (path.empty() || !IsSeparator(path.back())) path += '\\';
  path += name;
  return path;
}
