#include "startup/run_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "startup/install_run.h"
#include "startup/repair_run.h"
#include "startup/uninstall_run.h"
#include "startup/verify_run.h"
#include "tests/test_support.h"

namespace {

// Every event a run writes, as "started MODE DELIVERY" or "ended MODE ID
// SEVERITY STATUS done=N courses=N failed=N kept=N".
class RecordedEvents : public RunEvents {
 public:
  void Started(const RunStarted& run) override {
    events.push_back("started " + std::string(run.mode) + " " +
                     std::string(run.delivery));
  }
  void Ended(const RunEnded& run) override {
    static const char* const kSeverity[] = {"information", "warning", "error"};
    events.push_back(
        "ended " + std::string(run.mode) + " " + std::to_string(run.id) + " " +
        kSeverity[static_cast<int>(run.severity)] + " " +
        std::to_string(run.exit_status) + " done=" + std::to_string(run.done) +
        " courses=" + std::to_string(run.courses) +
        " failed=" + std::to_string(run.failed) + " kept=" + std::to_string(run.kept));
    summaries.emplace_back(run.summary);
  }
  std::vector<std::string> events, summaries;
};

struct Step {
  const char* name;
  std::function<void(InstallFixture&)> scene;  // before the run
  std::function<ExitCode(Platform&)> run;
  StatusNumbers numbers;
  const char* ended;  // the closing event, after "ended "
};

ExitCode Install(Platform& p) { return RunInstall(p, DeliveryOf(p)); }
ExitCode Uninstall(Platform& p) { return RunUninstall(p, DeliveryOf(p)); }
ExitCode Verify(Platform& p) {
  std::string report;
  return RunVerify(p, DeliveryOf(p), ReportFormat::kText, {}, &report);
}

// Each run, on each way it ends, writes one start and one end, the end with
// the id, severity and status its outcome calls for, in the numbers of the
// program that runs it. The steps run in order on one machine.
TEST(RunReport, EveryRunWritesItsStartAndItsEndOnce) {
  InstallFixture f;
  f.Manifest(kTwoCourseManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("About Intro.txt", "about intro");
  const auto nothing = [](InstallFixture&) {};
  const Step steps[] = {
      {"refused", [](InstallFixture& g) { fs::remove(g.product / "Velmoric_1.0.exe"); },
       Install, StatusNumbers::kWindows,
       "install 1004 error 2 done=0 courses=2 failed=0 kept=0"},
      {"installed",
       [](InstallFixture& g) { WriteFile(g.product / "Velmoric_1.0.exe", "exe"); },
       Install, StatusNumbers::kWindows,
       "install 1001 information 0 done=2 courses=2 failed=0 kept=0"},
      {"busy on Windows", [](InstallFixture& g) { g.records.held_elsewhere = true; },
       Install, StatusNumbers::kWindows,
       "install 1003 warning 1618 done=0 courses=2 failed=0 kept=0"},
      {"busy portable", nothing, Uninstall, StatusNumbers::kPortable,
       "uninstall 1003 warning 75 done=0 courses=2 failed=0 kept=0"},
      {"damaged",
       [](InstallFixture& g) {
         g.records.held_elsewhere = false;
         fs::remove(g.product / "Media" / "a.txt");
       },
       Verify, StatusNumbers::kWindows,
       "verify 1002 warning 1 done=2 courses=2 failed=1 kept=0"},
      {"repaired", nothing, [](Platform& p) { return RunRepair(p, DeliveryOf(p)); },
       StatusNumbers::kWindows,
       "repair 1001 information 0 done=1 courses=2 failed=0 kept=0"},
      {"uninstalled", nothing, Uninstall, StatusNumbers::kWindows,
       "uninstall 1001 information 0 done=12 courses=2 failed=0 kept=0"},
      {"not installed", nothing, Uninstall, StatusNumbers::kWindows,
       "uninstall 1004 error 2 done=0 courses=2 failed=0 kept=0"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.scene(f);
    RecordedEvents events;
    Platform platform{f.files,   f.registry,   f.window,
                      f.run_log, f.records,    std::chrono::milliseconds(50),
                      {},        step.numbers, events};
    step.run(platform);
    const std::string mode =
        std::string(step.ended).substr(0, std::string(step.ended).find(' '));
    EXPECT_EQ(events.events,
              (std::vector<std::string>{"started " + mode + " " + f.delivery.string(),
                                        std::string("ended ") + step.ended}));
    // The summary is the log's closing line, without its status.
    ASSERT_EQ(events.summaries.size(), 1u);
    EXPECT_TRUE(f.run_log.Has("finished: " + events.summaries[0] + "; exit status "))
        << events.summaries[0];
  }
}

}  // namespace
