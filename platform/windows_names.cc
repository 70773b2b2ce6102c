/*
 * Judges one name by its text alone, without looking at the disk. WindowsNameProblem returns the
 * first reason that applies and asks IsDeviceName last; MayBeShortName stands apart and has no
 * part in that answer.
 */
#include "platform/windows_names.h"

#include "platform/case_fold.h"

bool IsDeviceName(std::string_view name) {
  // "CON:" and "CON.txt" alike open the console.
  std::string_view base = name.substr(0, name.find_first_of(".:"));
  // "Aux .txt" is cut to "Aux " and here to "Aux". "...hidden" leaves an empty base, which matches
  // no device.
  while (!base.empty() && (base.back() == ' ' || base.back() == '.'))
    base.remove_suffix(1);
  const std::string folded = FoldedName(base);
  if (folded == "con" || folded == "prn" || folded == "aux" || folded == "nul" ||
      folded == "conin$" || folded == "conout$") {
    return true;
  }
  // COM1-9 and LPT1-9, and with the superscript digits 1, 2 and 3 of the
  // ANSI code page, which Windows takes for the same ports.
  const auto digit = static_cast<unsigned char>(folded.size() == 4 ? folded[3] : 0);
  // The length test lets "console" and "com10" through, and the digit range "com0".
  return folded.size() == 4 && (folded.starts_with("com") || folded.starts_with("lpt")) &&
         ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 ||
          digit == 0xB3);
}

bool MayBeShortName(std::string_view name) {
  if (name.find('~') == std::string_view::npos) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  const std::string_view ext = name.substr(dot + 1);
  // The dot's position is the base's length: "MODULE~1.KEP" gives 8 and 3 and passes,
  // "MODULES~12.TXT" gives 10 and fails.
  return dot <= 8 && ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

std::string WindowsNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxWindowsName) {
    return "the name is " + std::to_string(name.size()) +
           " characters long; Windows allows " + std::to_string(kMaxWindowsName);
  }
  for (const char c : name) {
    // Unsigned, since a letter such as 0xC9 could be negative as a plain char and pass for a
    // control character.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      return "the name holds a control character (code " + std::to_string(u) +
             "), which Windows does not allow in names";
    }
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return std::string("the name holds the character ") + c +
             ", which Windows does not allow in names";
    }
  }
  // back() needs a name that is not empty, which the first check ensures.
  if (name.back() == '.' || name.back() == ' ') {
    return "the name ends in a dot or blank, which Windows drops from names";
  }
  if (IsDeviceName(name))
    return "the name is a device name on Windows, not a file or folder";
  return {};
}
