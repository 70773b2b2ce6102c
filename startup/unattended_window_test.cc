#include "startup/unattended_window.h"

#include <gtest/gtest.h>

#include "startup/install_run.h"
#include "tests/test_support.h"

namespace {

// |window_shown| is whether the inner window should have been asked to show the install window.
struct Case {
  UiLevel level;
  bool window_shown;
};

class UnattendedRun : public testing::TestWithParam<Case> {};

TEST_P(UnattendedRun, NoBoxWaitsAndTheStatusIsAsInAFullRun) {
  InstallFixture f;
  f.Manifest("Media,..\\outside\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/a.txt", "a");
  UnattendedWindow window(f.window, f.run_log, GetParam().level);
  Platform platform{f.files, f.registry, window, f.run_log, f.records};
  EXPECT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalledWithFailures);
  EXPECT_TRUE(f.window.boxes.empty());
  EXPECT_EQ(f.window.shown, GetParam().window_shown);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  EXPECT_TRUE(
      f.run_log.Has("box (!): Module installation error.: Module installation "
                    "incomplete. These items could not be installed:"));
  EXPECT_TRUE(f.run_log.Has("content folder \"..\\outside\" (the name reaches outside"));
  EXPECT_TRUE(f.run_log.Has("exit status 1"));
}

INSTANTIATE_TEST_SUITE_P(Levels, UnattendedRun,
                         testing::Values(Case{UiLevel::kQuiet, false},
                                         Case{UiLevel::kPassive, true}));

TEST(UnattendedRun, RefusalGoesToTheLogWithoutAWindow) {
  InstallFixture f(/*product_key=*/false);
  f.Manifest("Media\r\n1.0\r\n");
  UnattendedWindow window(f.window, f.run_log, UiLevel::kQuiet);
  Platform platform{f.files, f.registry, window, f.run_log, f.records};
  EXPECT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kRefused);
  EXPECT_TRUE(f.window.boxes.empty());
  EXPECT_FALSE(f.window.shown);
  EXPECT_TRUE(f.run_log.Has("refused: Velmoric 1.0 not detected"));
  EXPECT_TRUE(
      f.run_log.Has("box (!): Module installation error.: Velmoric 1.0 not "
                    "detected."));
}

}  // namespace
