/*
 * Pins down which command lines the parser takes, what run they give, and what it says about the
 * rest. Taken and Refused build the rows of one table, and a single parameterized test feeds each
 * row to ParseCommandLine and compares the outcome. Two plain tests at the end cover settings for
 * which the table has no column: the wait, the seal's key and edition, and the two allow switches.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the table. |problem| decides how it is judged: empty means the line must be taken and
// the other expectations are compared, anything else means it must be refused.
struct ParseCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of characters
  // googletest allows there, such as letters and digits.
  std::string name;
  SwitchStyle style;
  std::vector<std::string> args;
  // Expected on success; ignored when |problem| is set.
  RunMode mode = RunMode::kInstall;
  UiLevel ui = UiLevel::kFull;
  std::string log, delivery, registry;
  ReportFormat format = ReportFormat::kText;
  // A part of the expected problem; empty when the line is taken.
  std::string problem;
  // googletest finds this through the argument's type and prints the row's name in place of a dump
  // of its bytes.
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

// A line the parser must take, and the run it gives.
ParseCase Taken(std::string name, SwitchStyle style, std::vector<std::string> args,
                RunMode mode = RunMode::kInstall, UiLevel ui = UiLevel::kFull,
                std::string log = "", std::string delivery = "",
                std::string registry = "", ReportFormat format = ReportFormat::kText) {
  // The values go in by position, so a field added to ParseCase in the middle has to be added here
  // and in Refused at the same place.
  return ParseCase{std::move(name),
                   style,
                   std::move(args),
                   mode,
                   ui,
                   std::move(log),
                   std::move(delivery),
                   std::move(registry),
                   format,
                   ""};
}

// A line the parser must refuse with a problem that holds |problem|.
ParseCase Refused(std::string name, SwitchStyle style, std::vector<std::string> args,
                  std::string problem) {
  // The values between |args| and |problem| only fill their places; the test returns before it
  // would compare them.
  return ParseCase{std::move(name),
                   style,
                   std::move(args),
                   RunMode::kInstall,
                   UiLevel::kFull,
                   "",
                   "",
                   "",
                   ReportFormat::kText,
                   std::move(problem)};
}

constexpr auto W = SwitchStyle::kWindows;
constexpr auto P = SwitchStyle::kPortable;

// The expected fragment also tells which check refused the line. The portable "/quiet" is
// "unexpected", as it has no "--" and counts as a positional argument, while the Windows
// "/version" is "unknown", as it is a switch that matches no branch. The rows "+5" and " 5" guard
// the digits-only test, since strtol alone would read both as 5; 86401 is one past the upper
// limit.
const ParseCase kCases[] = {
    // NOLINT(cert-err58-cpp)
    Taken("NoSwitch", W, {}),
    Taken("WindowsQuietAnyCaseAndDash", W, {"-QUIET", "/Log", "C:\\a b.log"},
          RunMode::kInstall, UiLevel::kQuiet, "C:\\a b.log"),
    Taken("WindowsDoubleDash", W, {"--passive"}, RunMode::kInstall, UiLevel::kPassive),
    Taken("QuietUninstall", W, {"/uninstall", "/quiet"}, RunMode::kUninstall,
          UiLevel::kQuiet),
    Taken("HelpWinsOverEverything", W, {"/quiet", "/?"}, RunMode::kHelp, UiLevel::kQuiet),
    Taken("CheckWithDeliveryAndJson", W, {"/check", "D:\\disc", "/format", "JSON"},
          RunMode::kCheck, UiLevel::kFull, "", "D:\\disc", "", ReportFormat::kJson),
    Taken("PortableAll", P,
          {"--delivery", "/d", "--registry", "/h.reg", "--passive", "--log", "/l"},
          RunMode::kInstall, UiLevel::kPassive, "/l", "/d", "/h.reg"),
    Taken("PortableCheckPositional", P, {"--check", "/disc", "--format", "json"},
          RunMode::kCheck, UiLevel::kFull, "", "/disc", "", ReportFormat::kJson),
    Taken("VerifyAsJson", W, {"/Verify", "/format", "json"}, RunMode::kVerify,
          UiLevel::kFull, "", "", "", ReportFormat::kJson),
    Taken("QuietRepair", W, {"/repair", "/quiet"}, RunMode::kRepair, UiLevel::kQuiet),
    Taken("PortableVerify", P, {"--verify", "--delivery", "/d"}, RunMode::kVerify,
          UiLevel::kFull, "", "/d"),
    Taken("PortableShortHelp", P, {"-h"}, RunMode::kHelp),
    Taken("PortableVersion", P, {"--version"}, RunMode::kVersion),
    // Refused lines.
    Refused("PortableTakesNoWindowsForm", P, {"/quiet"}, "unexpected"),
    Refused("WindowsHasNoVersionSwitch", W, {"/version"}, "unknown"),
    Refused("WindowsHasNoRegistrySwitch", W, {"/registry", "x"}, "unknown"),
    Refused("LogWithoutFile", W, {"/log"}, "/log needs a file"),
    Refused("LogWithEmptyFile", P, {"--log", ""}, "file name"),
    Refused("QuietAndPassive", W, {"/quiet", "/passive"}, "together"),
    Refused("CheckAndUninstall", P, {"--check", "--uninstall"}, "together"),
    Refused("VerifyAndRepair", W, {"/verify", "/repair"}, "/verify and /repair"),
    Refused("RepairAndUninstall", P, {"--uninstall", "--repair"}, "together"),
    Refused("FormatWithoutCheck", P, {"--format", "json"}, "--check and --verify only"),
    Refused("FormatOfARepair", W, {"/repair", "/format", "json"}, "only"),
    Refused("UnknownFormat", W, {"/check", "/format", "xml"}, "text or json"),
    Refused("PositionalWithoutCheck", W, {"D:\\disc"}, "unexpected"),
    Refused("TwoDeliveries", P, {"--check", "/a", "/b"}, "unexpected"),
    Refused("WaitWithoutSeconds", W, {"/wait"}, "seconds"),
    Refused("WaitNotANumber", P, {"--wait", "5m"}, "not 5m"),
    Refused("WaitNegative", P, {"--wait", "-1"}, "0 to 86400"),
    Refused("WaitOverADay", W, {"/wait", "86401"}, "0 to 86400"),
    Refused("WaitWithASign", P, {"--wait", "+5"}, "not +5"),
    Refused("WaitWithABlankBefore", P, {"--wait", " 5"}, "0 to 86400"),
    Refused("WaitWithABlankAfter", W, {"/wait", "5 "}, "0 to 86400"),
    Refused("AtomicUninstall", P, {"--uninstall", "--atomic"}, "install only"),
    Refused("AtomicCheck", W, {"/check", "/atomic"}, "install only"),
    Taken("PortableSeal", P, {"--seal", "/d", "--key", "/k.pem", "--edition", "3"},
          RunMode::kSeal, UiLevel::kFull, "", "/d"),
    Taken("AllowUnsealedRepair", W, {"/repair", "/Allow-Unsealed"}, RunMode::kRepair),
    Refused("SealWithoutKey", P, {"--seal", "/d"}, "needs --key"),
    Refused("KeyWithoutSeal", P, {"--key", "/k.pem"}, "--seal only"),
    Refused("EditionWithoutSeal", P, {"--edition", "2"}, "--seal only"),
    Refused("EditionNotANumber", P, {"--seal", "/d", "--key", "k", "--edition", "-2"},
            "whole number"),
    Refused("WindowsCannotSeal", W, {"/seal", "D:\\d"}, "unknown"),
    Refused("SealAndCheck", P, {"--seal", "/d", "--key", "k", "--check"}, "together"),
    Refused("AllowUnsealedOfACheck", P, {"--check", "--allow-unsealed"},
            "install or repair"),
    Refused("AllowDowngradeOfAnUninstall", W, {"/uninstall", "/allow-downgrade"},
            "install or repair"),
};

class ParseCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, GivesTheRunOrSaysWhatIsWrong) {
  const ParseCase& c = GetParam();
  CommandLine line;
  std::string problem;
  const bool ok = ParseCommandLine(c.args, c.style, &line, &problem);
  // Only a fragment is looked for, so the wording around it may change without breaking the row.
  // The full text is printed when the fragment is missing.
  if (!c.problem.empty()) {
    EXPECT_FALSE(ok);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    return;
  }
  // An assertion that stops the test: after a refusal |line| still holds its defaults, and the
  // comparisons below would only add noise.
  ASSERT_TRUE(ok) << problem;
  // Only these six fields are compared. A row such as PortableSeal therefore proves the mode and
  // the delivery, not the key or the edition.
  EXPECT_EQ(line.mode, c.mode);
  EXPECT_EQ(line.ui, c.ui);
  EXPECT_EQ(line.log_path, c.log);
  EXPECT_EQ(line.delivery, c.delivery);
  EXPECT_EQ(line.registry_file, c.registry);
  EXPECT_EQ(line.format, c.format);
}

// The row's name replaces the default index in the test's name, so a failure or a filter points to
// the row itself.
INSTANTIATE_TEST_SUITE_P(Lines, ParseCommandLineTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(ParseCommandLine, WaitIsInSecondsWithFiveMinutesUnsaid) {
  CommandLine line;
  std::string problem;
  // The temporary vector lives until the call has returned, which is long enough because the
  // parser copies what it keeps into |line|.
  ASSERT_TRUE(ParseCommandLine(std::vector<std::string>{"/quiet"}, W, &line, &problem));
  EXPECT_EQ(line.wait_seconds, 300);
  ASSERT_TRUE(
      ParseCommandLine(std::vector<std::string>{"/WAIT", "0"}, W, &line, &problem));
  // Zero is the lowest wait allowed, and it must replace the default of 300 rather than count as
  // unsaid.
  EXPECT_EQ(line.wait_seconds, 0);
  ASSERT_TRUE(ParseCommandLine(std::vector<std::string>{"--uninstall", "--wait", "600"},
                               P, &line, &problem))
      << problem;
  EXPECT_EQ(line.wait_seconds, 600);
  EXPECT_EQ(line.mode, RunMode::kUninstall);
}

TEST(ParseCommandLine, SealTakesItsKeyAndEdition) {
  CommandLine line;
  std::string problem;
  ASSERT_TRUE(ParseCommandLine(std::vector<std::string>{"--seal", "/d", "--key", "/k"}, P,
                               &line, &problem));
  EXPECT_EQ(line.seal_key, "/k");
  EXPECT_EQ(line.edition, 1u);
  // The edition stands ahead of the seal it belongs to, which passes because the parser tests the
  // pairing after reading the whole list.
  ASSERT_TRUE(ParseCommandLine(
      std::vector<std::string>{"--edition", "40", "--seal", "/d", "--key", "/k"}, P,
      &line, &problem));
  EXPECT_EQ(line.edition, 40u);
  ASSERT_TRUE(
      ParseCommandLine(std::vector<std::string>{"/allow-unsealed", "/allow-downgrade"}, W,
                       &line, &problem));
  EXPECT_TRUE(line.allow_unsealed);
  EXPECT_TRUE(line.allow_downgrade);
}

}  // namespace
