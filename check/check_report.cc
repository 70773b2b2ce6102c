/*
 * Turns a filled CheckReport into what a caller shows or returns: an exit code, a summary line, a
 * text report and a JSON document. Totals are counted afresh from the report's lists on each call,
 * so they follow the lists as they stand. SortFindings alone changes the report, and both reports
 * print findings in the order held, so it has to run before them if sorted output is wanted.
 * FindingFile picks the file of a finding for the sort and for both reports, which keeps them in
 * agreement.
 */
#include "check/check_report.h"

#include <algorithm>
#include <cstdint>

#include "manifest/install_paths.h"
#include "startup/report_text.h"

namespace {

// The comparison adds 1 for a match and 0 otherwise.
std::size_t Count(const CheckReport& report, Severity severity) {
  std::size_t n = 0;
  for (const Finding& f : report.findings) n += f.severity == severity;
  return n;
}

// The sum is 64 bits wide, so a delivery over 4 GB doesn't wrap.
std::uint64_t Bytes(const CheckReport& report) {
  std::uint64_t n = 0;
  for (const PlannedFile& f : report.files) n += f.size;
  return n;
}

// Whatever isn't kError reads as "warning", so a further severity would need its own case here.
std::string_view SeverityName(Severity s) {
  return s == Severity::kError ? "error" : "warning";
}

// Only adds an "s", so |one| must be a noun with a regular plural: 0 gives "0 files", 1 gives "1
// file".
std::string Plural(std::size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// |text| (Windows-1252) as UTF-8 on one line: control characters as \xNN.
std::string Shown(std::string_view text) { return Utf8FromAnsi(ShownName(text)); }

// A missing value becomes a bare null, while an empty string that is present stays a JSON string.
std::string JsonOr(const std::optional<std::string>& value) {
  return value ? JsonString(*value) : "null";
}

// What a finding names besides its file: the manifest's name on that line.
std::optional<std::string> FindingName(const Finding& f) {
  // |path| has two meanings: with a line it is the name found in the manifest, without one it is
  // the file itself, which FindingFile already returns.
  return f.line ? f.path : std::nullopt;
}

}  // namespace

// Errors outrank warnings: one error among ten warnings still gives kErrors.
CheckExitCode CheckStatus(const CheckReport& report) {
  if (Count(report, Severity::kError) > 0) return CheckExitCode::kErrors;
  if (Count(report, Severity::kWarning) > 0) return CheckExitCode::kWarnings;
  return CheckExitCode::kClean;
}

std::string FindingFile(const Finding& finding) {
  if (finding.line) return "info.txt";
  return finding.path.value_or("");
}

void SortFindings(CheckReport* report) {
  std::stable_sort(report->findings.begin(), report->findings.end(),
                   [](const Finding& a, const Finding& b) {
                     const std::string fa = FindingFile(a), fb = FindingFile(b);
                     if (fa != fb) return fa < fb;
                     return a.line.value_or(0) < b.line.value_or(0);
                   });
}

std::string SummaryLine(const CheckReport& report) {
  return Plural(Count(report, Severity::kError), "error") + ", " +
         Plural(Count(report, Severity::kWarning), "warning") + "; an install copies " +
         Plural(report.files.size(), "file") + " (" + std::to_string(Bytes(report)) +
         " bytes), writes " + Plural(report.registry.size(), "value") + " for " +
         Plural(report.courses, "course") + ", and here ends with status " +
         std::to_string(report.install_status);
}

// |plan| adds the list of copies, values, removals and the record; the summary comes last either
// way.
std::string TextReport(const CheckReport& report, bool plan) {
  std::string out = "Delivery: " + Shown(report.delivery) + "\n";
  out += report.product_detected
             ? "Product: installed in " + Shown(report.product_folder) + ", version " +
                   Shown(report.product_version) + "\n"
             : "Product: not installed here; destinations are shown under " +
                   Shown(report.product_folder) + "\n";
  // Edition, key and file count appear only when an edition is set; a missing count then prints as
  // "0 files".
  out += "Seal: " + report.seal_status;
  if (report.seal_edition) {
    out += ", edition " + std::to_string(*report.seal_edition) + ", key " + report.seal_key +
           ", " + Plural(report.seal_files.value_or(0), "file") + " listed";
  }
  if (report.seal_status == "unchecked") out += " (this program carries no seal keys)";
  out += "\n";
  for (const Finding& f : report.findings) {
    // One line each, whatever a name holds: a line break in a file's name
    // must not start a finding of its own.
    std::string file = FindingFile(f);
    out += Shown(file.empty() ? report.delivery : file);
    if (f.line) out += ":" + std::to_string(*f.line);
    out += ": " + std::string(SeverityName(f.severity)) + ": " + Shown(f.message) + " [" +
           f.code + "]\n";
  }
  if (plan) {
    out += "Plan:\n";
    for (const PlannedFile& f : report.files) {
      out += "  copy " + Shown(f.from) + " -> " + Shown(f.to) + " (" +
             std::to_string(f.size) + " bytes)\n";
    }
    for (const PlannedValue& v : report.registry) {
      out += "  value " + Shown(v.key) + " " + Shown(v.name) + " = \"" + Shown(v.value) +
             "\"\n";
    }
    for (const std::string& path : report.removals) {
      out += "  remove " + Shown(path) + "\n";
    }
    if (!report.record_id.empty()) out += "  record " + report.record_id + "\n";
  }
  out += "Summary: " + SummaryLine(report) + "\n";
  return out;
}

// Unlike the text report, this one holds the plan every time, and strings go to JsonString without
// passing through Shown.
std::string JsonReport(const CheckReport& report) {
  std::string out = "{\"delivery\": " + JsonString(report.delivery) + ",\n";
  // "accepted" is derived, not stored: install status 2 gives false, any other true, whatever
  // "detected" says.
  out += "\"product\": {\"detected\": " +
         std::string(report.product_detected ? "true" : "false") +
         ", \"folder\": " + JsonString(report.product_folder) +
         ", \"version\": " + JsonString(report.product_version) +
         ", \"source\": " + JsonString(report.product_source) +
         ", \"accepted\": " + (report.install_status == 2 ? "false" : "true") + "},\n";
  out += "\"install_status\": " + std::to_string(report.install_status) + ",\n";
  out += "\"seal\": {\"status\": " + JsonString(report.seal_status) + ", \"key\": " +
         (report.seal_key.empty() ? std::string("null") : JsonString(report.seal_key)) +
         ", \"edition\": " +
         (report.seal_edition ? std::to_string(*report.seal_edition) : std::string("null")) +
         ", \"files\": " +
         (report.seal_files ? std::to_string(*report.seal_files) : std::string("null")) +
         "},\n";
  out += "\"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    const std::string file = FindingFile(f);
    // The comma goes before each entry but the first, so there is none trailing and an empty list
    // closes as "[]".
    out += i ? ",\n  " : "\n  ";
    // No file gives null here, where the text report falls back on the delivery folder.
    out += "{\"severity\": " + JsonString(SeverityName(f.severity)) +
           ", \"code\": " + JsonString(f.code) +
           ", \"path\": " + (file.empty() ? "null" : JsonString(file)) +
           ", \"line\": " + (f.line ? std::to_string(*f.line) : "null") +
           ", \"name\": " + JsonOr(FindingName(f)) +
           ", \"message\": " + JsonString(f.message) + "}";
  }
  out += "],\n\"plan\": {\"files\": [";
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    out += i ? ",\n  " : "\n  ";
    out += "{\"from\": " + JsonString(report.files[i].from) +
           ", \"to\": " + JsonString(report.files[i].to) +
           ", \"size\": " + std::to_string(report.files[i].size) + "}";
  }
  out += "],\n\"registry\": [";
  for (std::size_t i = 0; i < report.registry.size(); ++i) {
    const PlannedValue& v = report.registry[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"key\": " + JsonString(v.key) + ", \"name\": " + JsonString(v.name) +
           ", \"value\": " + JsonString(v.value) + "}";
  }
  out += "],\n\"removals\": [";
  for (std::size_t i = 0; i < report.removals.size(); ++i) {
    out += (i ? ", " : "") + JsonString(report.removals[i]);
  }
  out += "],\n\"record\": " +
         (report.record_id.empty() ? std::string("null") : JsonString(report.record_id)) +
         "},\n";
  // The same counts as SummaryLine prints, as numbers; the last brace closes the whole document.
  out += "\"summary\": {\"files\": " + std::to_string(report.files.size()) +
         ", \"bytes\": " + std::to_string(Bytes(report)) +
         ", \"courses\": " + std::to_string(report.courses) +
         ", \"errors\": " + std::to_string(Count(report, Severity::kError)) +
         ", \"warnings\": " + std::to_string(Count(report, Severity::kWarning)) + "}}\n";
  return out;
}
