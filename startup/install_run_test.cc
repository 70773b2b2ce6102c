// The copy run, started by the install window as the install run starts it.
#include "startup/install_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "install/install_window.h"
#include "platform/message_table.h"
#include "tests/test_support.h"

namespace {

// Drives RunCopy through the install window without Main, so each test fills in the state that the
// manifest and the product detection would otherwise supply. The fake platform writes its calls to
// f_.log in order, and the tests compare that log.
class InstallRunTest : public testing::Test {
 protected:
  void SetUp() override { f_.state.ProductFolder = f_.product_text(); }
  void Run() {
    Module_Insertion_v2 form = Form();
    form.Form_Activate();
  }
  // The window with the copy an install starts from it.
  Module_Insertion_v2 Form() {
    // The callback captures the fixture, so the form must not outlive it. With default options and
    // no seal, all or nothing stays off, and a failed item leaves the rest of the run in place.
    return Module_Insertion_v2(
        f_.window, f_.delivery.string() + "\\filecopy.avi", [this] {
          return RunCopy(f_.state, f_.platform, lock_, DeliveryOf(f_.platform), {},
                         std::nullopt);
        });
  }
  // The log without the calls made inside the document copies.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const std::string& entry : f_.log) {
      // Folder copies stay in the result: their entries start with "copy folder", which neither
      // prefix matches.
      if (entry.starts_with("create folder") || entry.starts_with("copy file")) continue;
      steps.push_back(entry);
    }
    return steps;
  }
  InstallFixture f_;
  // Built from f_.platform, so it must stay declared after f_; it is then also destroyed first.
  RunLock lock_{f_.platform};
};

TEST_F(InstallRunTest, StepsComeInTheirOrder) {
  f_.state.ContentFolders = {"A", "B", "C"};
  for (const char* name : {"A", "B", "C"}) f_.Delivery(std::string(name) + "/f", name);
  f_.state.ModuleNames = {"X", "Y"};
  f_.state.ModuleStrings = {"mx", "my"};
  f_.state.RepNums = {"1", "2"};
  Run();
  const std::string d = f_.delivery.string();
  const std::string p = f_.product_text();
  const std::string k = std::string(ProductRegistryPath);
  // Three folders give three yields, one before each copy. The install folder's key follows the
  // last copy, then each course's keys, and a single flush stores them together.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "open clip " + d + "\\filecopy.avi", "yield",
                         "copy folder " + d + "\\A -> " + p + "A", "yield",
                         "copy folder " + d + "\\B -> " + p + "B", "yield",
                         "copy folder " + d + "\\C -> " + p + "C",
                         "create key SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup",
                         "create key " + k + "\\X", "create key Modules",
                         "create key " + k + "\\Y", "create key Modules", "flush",
                         "close clip", "unload"}));
  EXPECT_TRUE(f_.window.boxes.empty());
}

TEST_F(InstallRunTest, EmptyFirstLineMakesOneTurnAndNoCourseMakesNone) {
  // One empty line still takes its turn, hence the yield, but copies nothing. The install folder's
  // key is written even without a course.
  f_.state.ContentFolders = {""};
  Run();
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "open clip " + f_.delivery.string() + "\\filecopy.avi", "yield",
                         "create key SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup",
                         "flush", "close clip", "unload"}));
}

TEST_F(InstallRunTest, DocumentsFollowTheirCourseKey) {
  f_.state.ContentFolders = {""};
  f_.state.ModuleNames = {"X"};
  f_.state.ModuleStrings = {"m"};
  f_.state.RepNums = {"1"};
  f_.Delivery("About X.txt", "a");
  Run();
  // Searches the raw log, because Steps() drops the "copy file" entries this test is about.
  const auto key = std::find(f_.log.begin(), f_.log.end(),
                             "create key " + std::string(ProductRegistryPath) + "\\X");
  const auto copy = std::find_if(f_.log.begin(), f_.log.end(), [](const auto& e) {
    return e.starts_with("copy file");
  });
  ASSERT_NE(key, f_.log.end());
  // Without this check a missing copy would pass the comparison below, since any found key lies
  // before end().
  ASSERT_NE(copy, f_.log.end());
  EXPECT_LT(key, copy);
}

TEST_F(InstallRunTest, RunsOnceHoweverOftenActivated) {
  f_.state.ContentFolders = {"A"};
  Module_Insertion_v2 form = Form();
  form.Form_Activate();
  form.Form_Activate();
  // One folder yields once per copy run, so a count of 2 would mean the second activation copied
  // again.
  EXPECT_EQ(std::count(f_.log.begin(), f_.log.end(), "yield"), 1);
}

TEST_F(InstallRunTest, FailuresEndInOneBoxListingTwentyItems) {
  f_.state.ContentFolders = {""};
  // Seeded before the run, which keeps them and adds none of its own: of 23 items the box lists 0
  // to 19 and counts the other 3.
  for (int i = 0; i < 23; ++i)
    f_.state.FailedItems.push_back("item " + std::to_string(i));
  Run();
  ASSERT_EQ(f_.window.boxes.size(), 1u);
  std::string expected(MessageTableText(kMsgIncomplete));
  for (int i = 0; i < 20; ++i) expected += "\nitem " + std::to_string(i);
  expected += "\n... and 3 more";
  EXPECT_EQ(f_.window.boxes[0], (Box{expected, kMbIconExclamation,
                                     std::string(MessageTableText(kMsgInstallError))}));
  // The box comes after the clip is closed and before the window goes.
  const auto box = std::find(f_.log.begin(), f_.log.end(), "box");
  EXPECT_EQ(*(box - 1), "close clip");
  EXPECT_EQ(*(box + 1), "unload");
}

TEST_F(InstallRunTest, RegistryThatCannotBeStoredIsReported) {
  f_.state.ContentFolders = {""};
  // The keys can still be created; only storing them fails. The error text ends up in parentheses
  // in the single failed item.
  f_.registry.flush_error = "disk full";
  Run();
  EXPECT_EQ(f_.state.FailedItems,
            std::vector<std::string>{"registry changes (disk full)"});
  ASSERT_EQ(f_.window.boxes.size(), 1u);
}

}  // namespace
