/*
 * Turns mistakes in info.txt into findings, in two stages. CheckEncodingStart looks at the raw
 * opening bytes and returns whether the fields are worth checking; CheckManifestFields then
 * examines the parsed state, starting with stray UTF-8 text and going on to the required version
 * and the courses. The course lists run in parallel by index, and CourseLine maps an index back to
 * the line a finding names. Findings are only appended to the report, so both stages can share
 * one.
 */
#include "check/manifest_findings.h"

#include <map>
#include <string>

#include "check/name_rules.h"
#include "platform/case_fold.h"
#include "registry/version_order.h"

namespace {

// Whether |text| holds a well-formed UTF-8 sequence of two or more bytes.
bool HoldsUtf8Sequence(std::string_view text) {
  // Each lead byte sets how many continuation bytes must follow. The bytes C3 A9 match, since C3
  // asks for one and A9 has the top bits 10; a Windows-1252 E9 followed by plain letters does not.
  // After a failed match the scan moves on by one byte, so a sequence starting inside the failed
  // one is still found.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 1
                    : lead >= 0xE0 && lead <= 0xEF ? 2
                    : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                   : 0;
    if (n == 0) continue;
    bool ok = true;
    for (std::size_t k = 1; k <= n && ok; ++k) {
      ok =
          i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (ok) return true;
  }
  return false;
}

bool IsDottedNumbers(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  // Starting as if after a dot lets one test catch doubled dots, as in "1..2".
  char last = '.';
  for (const char c : text) {
    if (c == '.' && last == '.') return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
    last = c;
  }
  return true;
}

// The dotted numbers an author most likely meant by |text|: its runs of
// digits, joined by single dots.
std::string DottedNumbersIn(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // A dot is added only when another digit follows a gap, so text before the first number and
      // after the last leaves none: "v2,0 beta" gives "2.0". Text without digits gives an empty
      // string.
      if (gap && !out.empty()) out += '.';
      out += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return out;
}

// |text| without blanks and tabs around it, which are told on their own.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Rebuilds each line's text from the parsed fields, so that a line yields at most one encoding
// finding however many sequences it holds.
void CheckUtf8(const InstallState& state, CheckReport* report) {
  std::string first;
  for (std::size_t i = 0; i < state.ContentFolders.size(); ++i) {
    if (i > 0) first += ',';
    first += state.ContentFolders[i];
  }
  // A byte order mark is reported on its own.
  if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
  // The map is keyed by line number, which puts the findings in file order.
  std::map<long, std::string_view> lines = {{1, first}, {2, state.RequiredVersion}};
  for (std::size_t k = 0; k < state.ModuleNames.size(); ++k) {
    lines[CourseLine(k, 0)] = state.ModuleNames[k];
    // The string and number lists may be shorter than the list of names, so each is tested before
    // it is indexed.
    if (k < state.ModuleStrings.size()) lines[CourseLine(k, 1)] = state.ModuleStrings[k];
    if (k < state.RepNums.size()) lines[CourseLine(k, 2)] = state.RepNums[k];
  }
  for (const auto& [line, text] : lines) {
    if (!HoldsUtf8Sequence(text)) continue;
    report->Add(Severity::kWarning, finding::kEncoding, line, std::nullopt,
                "the line holds UTF-8 text, which Windows reads in its ANSI code page "
                "as other characters; save info.txt in the ANSI code page (for example "
                "Windows-1252)");
  }
}

}  // namespace

long CourseLine(std::size_t k, int field) { return 3 + 3 * static_cast<long>(k) + field; }

bool CheckEncodingStart(std::string_view start, CheckReport* report) {
  if (start.starts_with("\xEF\xBB\xBF")) {
    report->Add(Severity::kError, finding::kEncoding, 1, "info.txt",
                "info.txt starts with a UTF-8 byte order mark, which the installer reads "
                "as part of the first content folder's name; save it without the mark, "
                "in the ANSI code page");
    // The mark spoils only the first folder's name, so the remaining fields can still be checked.
    return true;
  }
  // UTF-16 without a mark is caught by its NUL bytes, because every ASCII character carries one
  // there.
  const bool bom = start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF");
  if (bom || start.find('\0') != std::string_view::npos) {
    report->Add(
        Severity::kError, finding::kEncoding, 1, "info.txt",
        std::string(bom ? "info.txt is saved as UTF-16 (Unicode)"
                        : "info.txt holds NUL bytes: it is UTF-16 (Unicode) or no "
                          "text at all") +
            ", which the installer reads as other characters on every line; save "
            "it as text in the ANSI code page. The manifest's fields are not "
            "checked further");
    return false;
  }
  return true;
}

// Expects a state parsed from a manifest that CheckEncodingStart did not reject; otherwise the
// fields would be misread characters.
void CheckManifestFields(const InstallState& state, CheckReport* report) {
  CheckUtf8(state, report);
  const std::string& version = state.RequiredVersion;
  if (HasSurroundingBlank(version)) {
    report->Add(Severity::kWarning, finding::kSurroundingBlank, 2, std::nullopt,
                "the required version \"" + version +
                    "\" has a blank or tab before or after it, which takes part in the "
                    "version comparison");
  }
  if (version.empty()) {
    report->Add(Severity::kWarning, finding::kVersionFormat, 2, std::nullopt,
                "the required version is empty, which every installed version passes; "
                "write the lowest product version the courses need, such as 1.0");
  } else if (std::string_view trimmed = Trimmed(version); !IsDottedNumbers(trimmed)) {
    // Versions compare number by number and the rest byte by byte: one that
    // orders after any dotted version a product could have refuses always.
    const bool always_refused = CompareVersions(version, "999999999.999999999") > 0;
    // Stays empty for a version without digits, such as one made up of blanks, and the message
    // then ends without a suggestion.
    const std::string suggestion = DottedNumbersIn(version);
    report->Add(
        always_refused ? Severity::kError : Severity::kWarning, finding::kVersionFormat,
        2, std::nullopt,
        "the required version \"" + version + "\" is not dotted numbers" +
            (always_refused ? ", and orders after every product version: every install "
                              "refuses it"
                            : "; it is compared as it stands, which may not be what was "
                              "meant") +
            (suggestion.empty() ? "" : "; write \"" + suggestion + "\""));
  }
  // Registry keys compare without regard to case.
  std::map<std::string, std::size_t> seen;
  for (std::size_t k = 0; k < state.ModuleNames.size(); ++k) {
    const std::string& name = state.ModuleNames[k];
    const auto [it, fresh] = seen.emplace(FoldedName(name), k);
    if (!fresh && !name.empty()) {
      report->Add(Severity::kError, finding::kDuplicateCourse, CourseLine(k, 0),
                  std::nullopt,
                  "the course \"" + name + "\" is already named on line " +
                      std::to_string(CourseLine(it->second, 0)) +
                      "; its registry key overwrites the earlier course's values");
    }
    // Only a string that is present but empty is reported here; one absent from a shorter list is
    // passed over.
    if (k < state.ModuleStrings.size() && state.ModuleStrings[k].empty()) {
      report->Add(Severity::kWarning, finding::kEmptyField, CourseLine(k, 1),
                  std::nullopt, "the module string of course \"" + name + "\" is empty");
    }
    if (k < state.RepNums.size() && state.RepNums[k].empty()) {
      report->Add(Severity::kWarning, finding::kEmptyField, CourseLine(k, 2),
                  std::nullopt, "the rep number of course \"" + name + "\" is empty");
    }
  }
}
