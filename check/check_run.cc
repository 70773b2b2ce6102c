#include "check/check_run.h"

#include "check/check_report.h"
#include "check/delivery_check.h"

CheckExitCode RunCheck(Platform& platform, ReportFormat format, std::string* report,
                       std::string* summary) {
  const CheckReport checked = CheckDelivery(platform);
  *report = format == ReportFormat::kJson ? JsonReport(checked) : TextReport(checked);
  *summary = SummaryLine(checked);
  return CheckStatus(checked);
}
