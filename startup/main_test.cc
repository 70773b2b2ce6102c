/*
 * Runs whole installs through RunInstall on a fixture platform and checks what start-up decides:
 * refuse, report an unreadable manifest, or show the window and copy. A test writes a manifest and
 * delivery files, changes the product or registry where needed, then compares the exit status with
 * the recorded boxes, files and registry values. Where start-up stops early, the window must not
 * have been shown. The message table's texts are checked on their own, since the box comparisons
 * take their wording from that same table.
 */
#include <gtest/gtest.h>

#include "platform/message_table.h"
#include "startup/install_run.h"
#include "tests/test_support.h"

namespace {

const std::string kError(MessageTableText(kMsgInstallError));
const std::string kNotDetected(MessageTableText(kMsgNotDetected));
// Built from the two strings above, so it must stay below them: constants in one file are
// initialised in order.
const Box kRefusal{kNotDetected, kMbIconExclamation, kError};

// Without info.txt Main shows an untitled error box, then goes on to the ordinary refusal. The
// status is therefore kRefused; kManifestUnreadable is kept for a manifest that opens but cannot
// be parsed.
TEST(Main, MissingManifestShowsTwoBoxesInOrder) {
  InstallFixture f;
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)), ExitCode::kRefused);
  EXPECT_EQ(f.window.boxes,
            (std::vector<Box>{Box{kError, kMbOk, std::nullopt}, kRefusal}));
  EXPECT_FALSE(f.window.shown);
}

TEST(LoadMessage, ReturnsTheTableTexts) {
  InstallFixture f;
  // Literal numbers and texts, so that a change to the table is noticed here.
  EXPECT_EQ(LoadMessage(f.platform, 101), "Module installation error.");
  EXPECT_EQ(
      LoadMessage(f.platform, 102),
      "Velmoric 1.0 not detected. Please install the Velmoric 1.0 and try this again.");
}

struct RefusalCase {
  std::string name;
  std::function<void(InstallFixture&)> setup;
  // GoogleTest finds this by argument lookup and prints the case's name instead of the struct's
  // raw bytes.
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, OneRefusalBoxWithTheManifestClosedAndNothingWritten) {
  InstallFixture f;
  f.Manifest("Media\r\n1.0\r\nC\r\nm\r\n1\r\n");
  f.Delivery("Media/a.txt", "a");
  GetParam().setup(f);
  // Taken after the setup, so that a file the case itself removes does not count as a change by
  // the run.
  const auto before = ReadTree(f.product);
  // Stays -1 if no box appears, which keeps that apart from a box shown with 0 streams open.
  int open_at_box = -1;
  f.window.on_box = [&] { open_at_box = f.files.open_streams(); };
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)), ExitCode::kRefused);
  EXPECT_EQ(f.window.boxes, std::vector<Box>{kRefusal});
  EXPECT_EQ(open_at_box, 0);
  EXPECT_FALSE(f.window.shown);
  EXPECT_EQ(ReadTree(f.product), before);
  EXPECT_EQ(f.registry.open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    testing::Values(RefusalCase{"ExecutableMissing",
                                [](InstallFixture& f) {
                                  // The registry still names the folder, but without the program
                                  // in it the product does not count as detected.
                                  fs::remove(f.product / "Velmoric_1.0.exe");
                                }},
                    RefusalCase{"VersionTooOld",
                                [](InstallFixture& f) {
                                  SetString(f.registry, std::string(ProductRegistryPath),
                                            "version", "0.9");
                                }},
                    RefusalCase{"VersionTenBeforeNine",
                                [](InstallFixture& f) {
                                  // Replaces the manifest written by the test body. Compared as
                                  // text, "9.0" would rank above "10.0" and be accepted; compared
                                  // as numbers it is too old.
                                  f.Manifest("Media\r\n10.0\r\n");
                                  SetString(f.registry, std::string(ProductRegistryPath),
                                            "version", "9.0");
                                }},
                    RefusalCase{"PathNotAString",
                                [](InstallFixture& f) {
                                  // The path itself is right and only the value's type differs,
                                  // which is enough to refuse.
                                  SetValue(f.registry, std::string(ProductRegistryPath),
                                           "path", kRegExpandSz, f.product_text() + '\0');
                                }}),
    [](const auto& info) { return info.param.name; });

TEST(Main, ProductKeyMissingRefuses) {
  // The key has to be left out when the fixture is built, so this case cannot be a setup step of
  // RefusalTest.
  InstallFixture f(/*product_key=*/false);
  f.Manifest("Media\r\n1.0\r\n");
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)), ExitCode::kRefused);
  EXPECT_EQ(f.window.boxes, std::vector<Box>{kRefusal});
}

TEST(Main, UnreadableManifestSaysWhereAndWritesNothing) {
  InstallFixture f;
  f.Manifest("Media\r\n1.0\r\nC1\r\nm\r\n1\r\nC2\r\nm\r\n");
  f.Delivery("Media/a.txt", "a");
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)),
            ExitCode::kManifestUnreadable);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0],
            (Box{"The installation manifest info.txt could not be read.\n"
                 "line 8: the course record that starts on line 6 has no rep number",
                 kMbIconExclamation, kError}));
  EXPECT_FALSE(f.window.shown);
  EXPECT_EQ(f.files.open_streams(), 0);
  EXPECT_FALSE(fs::exists(f.product / "Media"));
  // C1's record was complete, yet it must not be registered either: the whole manifest is read
  // before the copy can start.
  EXPECT_EQ(ReadString(f.registry, std::string(ProductRegistryPath) + "\\C1\\Modules",
                       "RepNum"),
            std::nullopt);
}

TEST(Main, DetectedProductShowsNoBoxAndInstalls) {
  InstallFixture f;
  f.Manifest("Media\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/a.txt", "a");
  f.Delivery("About Intro.txt", "about");
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)), ExitCode::kInstalled);
  EXPECT_TRUE(f.window.boxes.empty());
  EXPECT_TRUE(f.window.shown);
  EXPECT_TRUE(f.window.unloaded);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  // The document lies at the delivery's root, is found by the course name, and lands in the
  // product's About folder.
  EXPECT_EQ(ReadFile(f.product / "About" / "About Intro.txt"), "about");
  EXPECT_EQ(ReadString(f.registry, std::string(ProductRegistryPath) + "\\Intro\\Modules",
                       "ModuleString"),
            "VM-1");
}

TEST(Main, FailedItemsGiveExitStatusOne) {
  InstallFixture f;
  // Main accepts this manifest; the folder name is turned down only during the copy. The run then
  // completes and reports the item.
  f.Manifest("..\\outside\r\n1.0\r\n");
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)),
            ExitCode::kInstalledWithFailures);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text,
            "Module installation incomplete. These items could not be installed:\n"
            "content folder \"..\\outside\" (the name reaches outside its folder)");
}

TEST(Main, WindowClosedBeforeActivationIsAnError) {
  InstallFixture f;
  f.Manifest("Media\r\n1.0\r\n");
  // The window goes away without activating the form, so the copy never runs and form.ran() stays
  // false. RunInstall reports that as an error instead of a finished install.
  f.window.activations = 0;
  EXPECT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)), ExitCode::kInternalError);
  EXPECT_EQ(f.window.errors.size(), 1u);
}

}  // namespace
