#include "check/check_report.h"

#include <cstdint>

#include "startup/report_text.h"

namespace {

std::size_t Count(const CheckReport& report, Severity severity) {
  std::size_t n = 0;
  for (const Finding& f : report.findings) n += f.severity == severity;
  return n;
}

std::uint64_t Bytes(const CheckReport& report) {
  std::uint64_t n = 0;
  for (const PlannedFile& f : report.files) n += f.size;
  return n;
}

std::string_view SeverityName(Severity s) {
  return s == Severity::kError ? "error" : "warning";
}

template <typename T>
std::string JsonOr(const std::optional<T>& value) {
  if (!value) return "null";
  if constexpr (std::is_same_v<T, std::string>) {
    return JsonString(*value);
  } else {
    return std::to_string(*value);
  }
}

}  // namespace

CheckExitCode CheckStatus(const CheckReport& report) {
  if (Count(report, Severity::kError) > 0) return CheckExitCode::kErrors;
  if (Count(report, Severity::kWarning) > 0) return CheckExitCode::kWarnings;
  return CheckExitCode::kClean;
}

std::string SummaryLine(const CheckReport& report) {
  return std::to_string(report.files.size()) + " files, " +
         std::to_string(Bytes(report)) + " bytes, " + std::to_string(report.courses) +
         " courses; " + std::to_string(Count(report, Severity::kError)) + " errors, " +
         std::to_string(Count(report, Severity::kWarning)) + " warnings";
}

std::string TextReport(const CheckReport& report) {
  std::string out = "Delivery: " + report.delivery + "\n";
  out += report.product_detected
             ? "Product: installed in " + report.product_folder + ", version " +
                   report.product_version + "\n"
             : "Product: not installed here; destinations are shown under " +
                   report.product_folder + "\n";
  out += "\nFindings:\n";
  if (report.findings.empty()) out += "  none\n";
  for (const Finding& f : report.findings) {
    out += "  " + std::string(SeverityName(f.severity)) + " " + f.code;
    if (f.line) out += " line " + std::to_string(*f.line);
    if (f.path) out += " " + *f.path;
    out += ": " + f.message + "\n";
  }
  out += "\nPlan, files:\n";
  for (const PlannedFile& f : report.files) out += "  " + f.from + " -> " + f.to + "\n";
  out += "\nPlan, registry:\n";
  for (const PlannedValue& v : report.registry) {
    out += "  " + v.key + " " + v.name + " = \"" + v.value + "\"\n";
  }
  out += "\nSummary: " + SummaryLine(report) + "\n";
  return out;
}

std::string JsonReport(const CheckReport& report) {
  std::string out = "{\"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"severity\": " + JsonString(SeverityName(f.severity)) +
           ", \"code\": " + JsonString(f.code) + ", \"line\": " + JsonOr(f.line) +
           ", \"path\": " + JsonOr(f.path) + ", \"message\": " + JsonString(f.message) +
           "}";
  }
  out += "],\n\"plan\": {\"files\": [";
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    out += i ? ",\n  " : "\n  ";
    out += "{\"from\": " + JsonString(report.files[i].from) +
           ", \"to\": " + JsonString(report.files[i].to) + "}";
  }
  out += "],\n\"registry\": [";
  for (std::size_t i = 0; i < report.registry.size(); ++i) {
    const PlannedValue& v = report.registry[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"key\": " + JsonString(v.key) + ", \"name\": " + JsonString(v.name) +
           ", \"value\": " + JsonString(v.value) + "}";
  }
  out += "]},\n\"summary\": {\"files\": " + std::to_string(report.files.size()) +
         ", \"bytes\": " + std::to_string(Bytes(report)) +
         ", \"courses\": " + std::to_string(report.courses) +
         ", \"errors\": " + std::to_string(Count(report, Severity::kError)) +
         ", \"warnings\": " + std::to_string(Count(report, Severity::kWarning)) + "}}\n";
  return out;
}
