#include "check/check_report.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckReport, StatusIsTheWorstSeverity) {
  CheckReport report;
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kClean);
  report.Add(Severity::kWarning, finding::kEmptyField, 4, std::nullopt, "w");
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kWarnings);
  report.Add(Severity::kError, finding::kClip, std::nullopt, "filecopy.avi", "e");
  report.Add(Severity::kWarning, finding::kOrphanFile, std::nullopt, "x.txt", "w");
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kErrors);
}

TEST(CheckReport, JsonEscapesAndReadsTheAnsiCodePage) {
  CheckReport report;
  // A quote, a backslash, a tab, the euro sign (0x80) and e acute (0xE9) of
  // Windows-1252.
  report.Add(Severity::kError, finding::kUnsafeName, 3, std::string("a\\b"),
             "x\"y\tz\x80\xE9");
  report.files.push_back({"Media\\a.txt", "C:\\P\\Media\\a.txt", 5});
  report.registry.push_back({"HKEY_LOCAL_MACHINE\\K", "RepNum", "007"});
  report.courses = 1;
  EXPECT_EQ(
      JsonReport(report),
      "{\"findings\": [\n"
      "  {\"severity\": \"error\", \"code\": \"unsafe-name\", \"line\": 3, "
      "\"path\": \"a\\\\b\", \"message\": \"x\\\"y\\u0009z\xE2\x82\xAC\xC3\xA9\"}],\n"
      "\"plan\": {\"files\": [\n"
      "  {\"from\": \"Media\\\\a.txt\", \"to\": \"C:\\\\P\\\\Media\\\\a.txt\"}],\n"
      "\"registry\": [\n"
      "  {\"key\": \"HKEY_LOCAL_MACHINE\\\\K\", \"name\": \"RepNum\", "
      "\"value\": \"007\"}]},\n"
      "\"summary\": {\"files\": 1, \"bytes\": 5, \"courses\": 1, \"errors\": 1, "
      "\"warnings\": 0}}\n");
}

}  // namespace
