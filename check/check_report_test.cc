/*
 * Builds CheckReport values by hand and compares what CheckStatus, JsonReport and TextReport make
 * of them, so no delivery, platform or program run is needed. The JSON escape test compares one
 * whole document byte for byte, and the text test a run of consecutive lines, so field order,
 * spacing and line breaks are fixed here as well. Texts go in as Windows-1252 bytes and are
 * expected back as UTF-8 or as escapes.
 */
#include "check/check_report.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CheckReport, StatusIsTheWorstSeverity) {
  CheckReport report;
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kClean);
  report.Add(Severity::kWarning, finding::kEmptyField, 4, std::nullopt, "w");
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kWarnings);
  report.Add(Severity::kError, finding::kClip, std::nullopt, "filecopy.avi", "e");
  // A warning added after the error must not bring the status back down to kWarnings.
  report.Add(Severity::kWarning, finding::kOrphanFile, std::nullopt, "x.txt", "w");
  EXPECT_EQ(CheckStatus(report), CheckExitCode::kErrors);
}

TEST(CheckReport, JsonEscapesAndReadsTheAnsiCodePage) {
  CheckReport report;
  report.delivery = "D:\\";
  report.product_folder = "C:\\P\\";
  report.product_detected = true;
  report.product_version = "1.0";
  report.product_source = "path";
  // Set by hand and expected back unchanged: the install's status is a field of its own, apart
  // from the error and warning counts in the summary.
  report.install_status = 1;
  // A quote, a backslash, a tab, the euro sign (0x80) and e acute (0xE9) of
  // Windows-1252.
  report.Add(Severity::kError, finding::kUnsafeName, 3, std::string("a\\b"),
             "x\"y\tz\x80\xE9");
  report.Add(Severity::kWarning, finding::kClip, std::nullopt, "filecopy.avi", "w");
  // The size 5 is expected twice, as this file's size in the plan and as the summary's bytes.
  report.files.push_back({"Media\\a.txt", "C:\\P\\Media\\a.txt", 5});
  report.registry.push_back({"HKEY_LOCAL_MACHINE\\K", "RepNum", "007"});
  report.removals.push_back("C:\\P\\old.txt");
  report.record_id = "abc";
  report.courses = 1;
  // The seal and the product's accepted flag are not set above, so this also fixes what a new
  // report holds for them.
  EXPECT_EQ(
      JsonReport(report),
      "{\"delivery\": \"D:\\\\\",\n"
      "\"product\": {\"detected\": true, \"folder\": \"C:\\\\P\\\\\", \"version\": "
      "\"1.0\", \"source\": \"path\", \"accepted\": true},\n"
      "\"install_status\": 1,\n"
      "\"seal\": {\"status\": \"missing\", \"key\": null, \"edition\": null, \"files\": "
      "null},\n"
      "\"findings\": [\n"
      "  {\"severity\": \"error\", \"code\": \"unsafe-name\", \"path\": \"info.txt\", "
      "\"line\": 3, \"name\": \"a\\\\b\", \"message\": "
      "\"x\\\"y\\u0009z\xE2\x82\xAC\xC3\xA9\"},\n"
      "  {\"severity\": \"warning\", \"code\": \"clip\", \"path\": \"filecopy.avi\", "
      "\"line\": null, \"name\": null, \"message\": \"w\"}],\n"
      "\"plan\": {\"files\": [\n"
      "  {\"from\": \"Media\\\\a.txt\", \"to\": \"C:\\\\P\\\\Media\\\\a.txt\", "
      "\"size\": 5}],\n"
      "\"registry\": [\n"
      "  {\"key\": \"HKEY_LOCAL_MACHINE\\\\K\", \"name\": \"RepNum\", "
      "\"value\": \"007\"}],\n"
      "\"removals\": [\"C:\\\\P\\\\old.txt\"],\n"
      "\"record\": \"abc\"},\n"
      "\"summary\": {\"files\": 1, \"bytes\": 5, \"courses\": 1, \"errors\": 1, "
      "\"warnings\": 1}}\n");
}

// The five bytes Windows-1252 leaves undefined are five characters, escaped
// each as its own: names that differ only there stay apart.
TEST(CheckReport, JsonKeepsTheBytesTheCodePageLeavesUndefinedApart) {
  std::set<std::string> shown;
  for (const char byte : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    CheckReport report;
    report.files.push_back({std::string("Media\\") + byte + ".txt", "C:\\x", 1});
    const std::string json = JsonReport(report);
    // The from field comes before to, so the first Media is in the file name under test; the name
    // runs to the next quote.
    const std::size_t at = json.find("Media");
    ASSERT_NE(at, std::string::npos) << json;
    shown.insert(json.substr(at, json.find('"', at) - at));
  }
  EXPECT_EQ(shown, (std::set<std::string>{"Media\\\\\\u0081.txt", "Media\\\\\\u008d.txt",
                                          "Media\\\\\\u008f.txt", "Media\\\\\\u0090.txt",
                                          "Media\\\\\\u009d.txt"}));
}

// One line per finding, as problem matchers read them, sorted by file and
// line, in UTF-8; the plan only when asked for.
TEST(CheckReport, TextListsFindingsInEditorFormSortedByFileAndLine) {
  CheckReport report;
  report.delivery = "/d";
  report.Add(Severity::kWarning, finding::kOrphanFile, std::nullopt, "\xC9t\xE9.txt",
             "no step installs this file");
  report.Add(Severity::kError, finding::kEmptyField, 9, std::nullopt, "nine");
  report.Add(Severity::kWarning, finding::kEmptyField, 4, std::string("x"), "four");
  report.Add(Severity::kWarning, finding::kProductNotDetected, std::nullopt, std::nullopt,
             "not detected");
  // The line break in this name must come out as \x0A. Left as it is, it would put the rest at the
  // start of a line, where a problem matcher reads a finding at info.txt:1.
  report.Add(Severity::kError, finding::kCopyFails, std::nullopt,
             std::string("Media\\e\ninfo.txt:1: error: forged [x]"), "cannot copy");
  report.files.push_back({"Media\\a.txt", "C:\\P\\Media\\a.txt", 5});
  // Byte order puts M (0x4D) before i (0x69) before 0xC9, and the finding on no file comes first.
  SortFindings(&report);
  const std::string text = TextReport(report);
  EXPECT_NE(
      text.find("/d: warning: not detected [product-not-detected]\n"
                "Media\\e\\x0Ainfo.txt:1: error: forged [x]: error: cannot copy "
                "[copy-fails]\n"
                "info.txt:4: warning: four [empty-field]\n"
                "info.txt:9: error: nine [empty-field]\n"
                "\xC3\x89t\xC3\xA9.txt: warning: no step installs this file "
                "[orphan-file]\n"
                "Summary: 2 errors, 3 warnings; an install copies 1 file (5 bytes), "
                "writes 0 values for 0 courses, and here ends with status 0\n"),
      std::string::npos)
      << text;
  // The summary counts the file, but its name stays out without the plan.
  EXPECT_EQ(text.find("Media\\a.txt"), std::string::npos) << text;
  EXPECT_NE(TextReport(report, /*plan=*/true)
                .find("  copy Media\\a.txt -> "
                      "C:\\P\\Media\\a.txt (5 bytes)\n"),
            std::string::npos);
}

}  // namespace
