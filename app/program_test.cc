/*
 * Tests the run both programs share, and the progress line of a verify, against a host that lives
 * in memory. RunProgram is given switches as a user would type them. FakeHost notes what it is
 * asked to do in |said|, in order, so a case can check which steps were taken and which were not,
 * as well as the final status. Log lines, whole log texts and progress texts go to vectors of
 * their own. No platform is made: WithPlatform returns a preset code without calling the run it is
 * given.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program_info.h"
#include "tests/test_support.h"

namespace {

// A log file in memory, its lines and texts kept by the host; "full" ones
// take lines but not a whole report.
class FakeLogFile : public LogFile {
 public:
  // |lines| and |written| belong to the host and are not owned here, so what a log received can
  // still be read after the shared run has let its LogFile go.
  FakeLogFile(bool writable, MemoryLog* lines, std::vector<std::string>* written)
      : writable_(writable), lines_(lines), written_(written) {}
  LogSink& sink() override { return *lines_; }
  bool WriteAll(std::string_view text) override {
    // A failed write keeps nothing, so |written| holds only texts that were taken whole.
    if (!writable_) return false;
    written_->emplace_back(text);
    return true;
  }

 private:
  const bool writable_;
  MemoryLog* lines_;
  std::vector<std::string>* written_;
};

// A host that notes what the shared run asks of it. Log files: "bad" cannot
// be opened, "full" cannot be written whole. A run ends with |run_code|
// without running: the runs themselves are the core's, tested there and end
// to end.
class FakeHost : public ProgramHost {
 public:
  explicit FakeHost(StatusNumbers numbers) : numbers_(numbers) {}

  std::string_view name() const override { return "fake"; }
  SwitchStyle switches() const override { return SwitchStyle::kPortable; }
  StatusNumbers statuses() const override { return numbers_; }
  void ShowUsage(std::string_view problem) override {
    // Notes that there was a problem but not its words, so the wording of the parser's messages
    // can change without breaking a case.
    said.push_back(problem.empty() ? "usage" : "usage after a problem");
  }
  void Refuse(std::string_view problem, const CommandLine&) override {
    said.push_back("refused: " + std::string(problem));
  }
  int RunOwnMode(const CommandLine&) override {
    said.push_back("own mode");
    // A number that no other case expects (they end with 0, 1 or 64), so the Version case proves
    // that the host's own status is passed on unchanged.
    return 5;
  }
  std::string DeliveryFolder(const CommandLine& line) override {
    return line.delivery.empty() ? "/program" : line.delivery;
  }
  // Only one path counts as missing and the disk is never looked at, so "/d" and "/program" need
  // not exist.
  bool IsFolder(std::string_view path) override { return path != "/missing"; }
  std::unique_ptr<LogFile> OpenLog(std::string_view path, std::string* err) override {
    if (path == "bad") {
      *err = "cannot open bad";
      return nullptr;
    }
    // "full" opens well and fails only later, in WriteAll. That keeps two outcomes apart: a log
    // that cannot be opened refuses the run, while one that cannot be written still lets the
    // report be shown.
    return Made(path != "full");
  }
  std::unique_ptr<LogFile> CreateDefaultLog(std::string*) override {
    // Noted because a default log is a choice of the shared run: the cases tell from this entry
    // whether one was made, and that it came before the run.
    said.push_back("default log");
    return Made(true);
  }
  CheckExitCode Check(const CommandLine&, std::string_view delivery, std::string* report,
                      std::string* summary) override {
    said.push_back("check " + std::string(delivery));
    *report = "the report\n";
    *summary = "1 warning";
    // With the portable numbers this ends as 1, which CheckOfTheProgramFolder expects although no
    // log is involved.
    return CheckExitCode::kWarnings;
  }
  void ShowCheckReport(const CommandLine&, std::string_view, std::string_view report,
                       std::string_view, CheckExitCode,
                       std::string_view log_problem) override {
    // The problem follows the report directly. With the "full" log the entry reads "the
    // report\ncannot write full"; without a problem it is the report alone.
    said.push_back("shown: " + std::string(report) + std::string(log_problem));
  }
  std::string CommandLineText() override { return "fake --args"; }
  std::string RightsText() override { return "running as a test"; }
  WindowFramework& Window(const CommandLine&) override { return window_; }
  ExitCode WithPlatform(const CommandLine&, WindowFramework&, LogSink&,
                        const std::function<ExitCode(Platform&)>&) override {
    // The callback is not called, so whatever the shared run would do inside it does not happen in
    // these tests.
    said.push_back("run");
    return run_code;
  }
  // An empty text is kept as an entry too, which is how a test sees that the line was cleared.
  void ShowProgress(std::string_view text) override { progress.emplace_back(text); }
  void ShowVerifyReport(const CommandLine&, std::string_view, ExitCode) override {}

  // Ends as 0 unless a test sets another code before it calls RunProgram.
  ExitCode run_code = ExitCode::kInstalled;
  std::vector<std::string> said;
  std::vector<std::string> written;  // whole texts written to logs
  std::vector<std::string> progress;
  MemoryLog log_lines;  // every log's lines

 private:
  // The file gets pointers to the host's own members, so it must not outlive the host.
  std::unique_ptr<LogFile> Made(bool writable) {
    return std::make_unique<FakeLogFile>(writable, &log_lines, &written);
  }

  const StatusNumbers numbers_;
  // Declared before |window_|, which is given its address: members are built in this order and
  // destroyed in the reverse one.
  std::vector<std::string> window_log_;
  FakeWindow window_{"/program", &window_log_};
};

// One command line and what must come of it. |name| becomes part of the test's name, so it must be
// unique and made of letters and digits; |said| is compared whole, so an extra step fails a case
// just as a missing one does.
struct ProgramCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> said;
};

class RunProgramTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(RunProgramTest, RunsWhatTheLineAsksAndEndsWithItsStatus) {
  // A new host for each case, so no notes carry over from the one before.
  FakeHost host(StatusNumbers::kPortable);
  EXPECT_EQ(RunProgram(host, GetParam().args), GetParam().status);
  EXPECT_EQ(host.said, GetParam().said);
}

// The last three cases fix when a log is made without --log: a plain install gets none, while a
// quiet run and an uninstall each get a default log before the run starts.
INSTANTIATE_TEST_SUITE_P(
    Lines, RunProgramTest,
    testing::Values(
        ProgramCase{"Refused", {"--no-such-switch"}, 64, {"usage after a problem"}},
        ProgramCase{"Help", {"--help"}, 0, {"usage"}},
        ProgramCase{"Version", {"--version"}, 5, {"own mode"}},
        ProgramCase{"CheckOfNoFolder",
                    {"--check", "/missing"},
                    64,
                    {"refused: no such delivery folder: /missing"}},
        // The log is opened before the check: refused, nothing is checked.
        ProgramCase{"CheckLogRefused",
                    {"--check", "/d", "--log", "bad"},
                    64,
                    {"refused: cannot open bad"}},
        ProgramCase{"CheckLogNotWritten",
                    {"--check", "/d", "--log", "full"},
                    1,
                    {"check /d", "shown: the report\ncannot write full"}},
        ProgramCase{"CheckOfTheProgramFolder",
                    {"--check"},
                    1,
                    {"check /program", "shown: the report\n"}},
        ProgramCase{"RunLogRefused", {"--log", "bad"}, 64, {"refused: cannot open bad"}},
        ProgramCase{"InstallWithoutLog", {}, 0, {"run"}},
        ProgramCase{"QuietRunLogsByDefault", {"--quiet"}, 0, {"default log", "run"}},
        ProgramCase{
            "UninstallLogsByDefault", {"--uninstall"}, 0, {"default log", "run"}}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

TEST(RunProgram, CheckWritesTheWholeReportToItsLog) {
  FakeHost host(StatusNumbers::kPortable);
  RunProgram(host, std::vector<std::string>{"--check", "/d", "--log", "ok"});
  // Comparing the whole vector also fails if the report is written twice or in pieces.
  EXPECT_EQ(host.written, std::vector<std::string>{"the report\n"});
}

TEST(RunProgram, RunLogBeginsWithTheProgramItsCommandLineAndItsRights) {
  FakeHost host(StatusNumbers::kPortable);
  RunProgram(host, std::vector<std::string>{"--log", "ok"});
  const std::vector<std::string>& lines = host.log_lines.lines;
  // Stops the test here when lines are missing, since the checks below index the first two.
  ASSERT_GE(lines.size(), 2u);
  // The search allows other text around the expected part. The version macro has to be a string
  // literal, as it is joined to its neighbours at compile time.
  EXPECT_NE(
      lines[0].find("fake " MODULE_SETUP_VERSION_TEXT "; command line: fake --args"),
      std::string::npos);
  EXPECT_NE(lines[1].find("running as a test"), std::string::npos);
}

// The same kBusy has to come out as 75 or 1618, depending only on the numbers the host reports
// through statuses().
TEST(RunProgram, BusyEndsWithTheProgramsOwnNumber) {
  for (const auto& [numbers, status] : {std::pair{StatusNumbers::kPortable, 75},
                                        std::pair{StatusNumbers::kWindows, 1618}}) {
    FakeHost host(numbers);
    host.run_code = ExitCode::kBusy;
    EXPECT_EQ(RunProgram(host, std::vector<std::string>{}), status);
  }
}

// Fixes the threshold from both sides: 999 files show nothing, not even a clearing, and 1000 files
// show the line. The inner blocks end each VerifyProgress before the expectations, so what its
// destructor does is counted as well.
TEST(VerifyProgress, ShowsOnlyForLargeDeliveriesAndClearsAtTheEnd) {
  FakeHost host(StatusNumbers::kPortable);
  {
    VerifyProgress progress(host);
    progress.Show(1, 999);
    progress.Show(999, 999);
  }
  EXPECT_TRUE(host.progress.empty());
  {
    VerifyProgress progress(host);
    progress.Show(1, 1000);
    // The finished count is not shown as a text of its own, and the line is cleared exactly once
    // in all, destructor included.
    progress.Show(1000, 1000);
  }
  EXPECT_EQ(host.progress, (std::vector<std::string>{"verifying: 1 of 1000 files", ""}));
}

// No call reaches the total here, as when a verify fails early, so the final empty text can only
// come from the destructor.
TEST(VerifyProgress, ClearsTheLineWhenTheVerifyStopsShort) {
  FakeHost host(StatusNumbers::kPortable);
  {
    VerifyProgress progress(host);
    progress.Show(1, 5000);
  }
  EXPECT_EQ(host.progress, (std::vector<std::string>{"verifying: 1 of 5000 files", ""}));
}

}  // namespace
