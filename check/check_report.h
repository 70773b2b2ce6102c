// A delivery check's report as text or as one JSON document, and its exit
// status.
#ifndef CHECK_CHECK_REPORT_H_
#define CHECK_CHECK_REPORT_H_

#include <string>

#include "check/finding.h"
#include "startup/exit_code.h"

// kErrors with any error, kWarnings with warnings only, else kClean.
CheckExitCode CheckStatus(const CheckReport& report);

// The file below the delivery folder a finding is in: info.txt for a line
// of the manifest; empty for a finding on no file (the product).
std::string FindingFile(const Finding& finding);

// Puts the findings in the order the report lists them: by file, then line.
void SortFindings(CheckReport* report);

// The counts line: errors and warnings, then files, bytes, values and
// courses of the plan, and the status an install here ends with.
std::string SummaryLine(const CheckReport& report);

// The report for a reader, in UTF-8: the delivery and the product, one line
// per finding in the form editors and CI problem matchers read
// ("info.txt:9: error: MESSAGE [code]"), with |plan| the plan, then the
// summary. Lines end in "\n".
std::string TextReport(const CheckReport& report, bool plan = false);

// The report as one JSON document (UTF-8; texts, which are in the ANSI code
// page, read as Windows-1252): {"delivery", "product": {...},
// "findings": [...], "plan": {"files", "registry", "removals", "record"},
// "summary": {...}}.
std::string JsonReport(const CheckReport& report);

#endif  // CHECK_CHECK_REPORT_H_
