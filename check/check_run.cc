/*
 * Runs one delivery check and derives the full report, the summary line and the exit status from
 * that single result, so all three describe the same findings.
 */
#include "check/check_run.h"

#include "check/check_report.h"
#include "check/delivery_check.h"

CheckExitCode RunCheck(Platform& platform, const Delivery& delivery,
                       const CheckSettings& settings, const CommandLine& line,
                       std::string* report, std::string* summary) {
  const CheckReport checked = CheckDelivery(platform, delivery, settings);
  *report = line.format == ReportFormat::kJson ? JsonReport(checked)
                                               : TextReport(checked, line.plan);
  *summary = SummaryLine(checked);
  return CheckStatus(checked);
}
