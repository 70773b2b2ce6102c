// A delivery check's report as text or as one JSON document, and its exit
// status.
#ifndef CHECK_CHECK_REPORT_H_
#define CHECK_CHECK_REPORT_H_

#include <string>

#include "check/finding.h"
#include "startup/exit_code.h"

// kErrors with any error, kWarnings with warnings only, else kClean.
CheckExitCode CheckStatus(const CheckReport& report);

// The counts line: files, bytes, courses, errors and warnings.
std::string SummaryLine(const CheckReport& report);

// The report for a reader: the findings, then the plan, then the summary.
// Lines end in "\n".
std::string TextReport(const CheckReport& report);

// The report as one JSON document (UTF-8; texts, which are in the ANSI code
// page, read as Windows-1252): {"findings": [...], "plan": {"files": [...],
// "registry": [...]}, "summary": {...}}.
std::string JsonReport(const CheckReport& report);

#endif  // CHECK_CHECK_REPORT_H_
