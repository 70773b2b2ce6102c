#include "startup/repair_run.h"

#include <gtest/gtest.h>

#include "install/install_state.h"
#include "record/install_record.h"
#include "registry/uninstall_entry.h"
#include "startup/install_run.h"
#include "startup/verify_run.h"
#include "tests/test_support.h"

namespace {

// Each course has only one of its two kinds of text file here, About for Intro and Glossary for
// Advanced. The install still ends with kInstalled, so a missing one is no failure.
void MakeDelivery(InstallFixture& f) {
  f.Manifest(kTwoCourseManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/sub/b.txt", "b");
  f.Delivery("About Intro.txt", "about intro");
  f.Delivery("Glossary Advanced.txt", "glossary");
}

// An ASSERT that fails in here leaves only this helper; the calling test goes on.
void DeleteValue(Registry& registry, const std::string& path, const std::string& name) {
  ScopedRegKey key(registry);
  ASSERT_EQ(registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyAllAccess, key.receive()),
            kRegOk);
  ASSERT_EQ(registry.DeleteValue(key.get(), name), kRegOk);
}

TEST(Repair, PutsBackWhatIsMissingOrChangedAndTouchesNothingElse) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const auto installed = ReadTree(f.product);
  fs::remove_all(f.product / "Media");
  WriteFile(f.product / "About" / "About Intro.txt", "damaged");
  WriteFile(f.product / "Glossary" / "notes.txt", "the learner's own");
  SetString(f.registry, ModulesKey("Intro"), "RepNum", "999");
  DeleteValue(f.registry, ModulesKey("Advanced"), "ModuleString");
  SetString(f.registry, ModulesKey("Advanced"), "Extra", "someone else's");
  f.window.boxes.clear();

  EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  auto expected = installed;
  expected["Glossary/notes.txt"] = "the learner's own";
  EXPECT_EQ(ReadTree(f.product), expected);
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "RepNum"), "001");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "ModuleString"), "VM-2");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "Extra"), "someone else's");
  EXPECT_TRUE(f.run_log.Has("file \"Media\\a.txt\": copied again"));
  EXPECT_TRUE(f.run_log.Has("folder \"Media\\sub\": made again"));
  EXPECT_TRUE(f.run_log.Has(
      "file \"About\\About Intro.txt\": replaced with the installed edition"));
  EXPECT_TRUE(
      f.run_log.Has("value RepNum of " + ModulesKey("Intro") + ": written again"));
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text, "The courses of this delivery were repaired.");

  std::string report;
  EXPECT_EQ(
      RunVerify(f.recording, DeliveryOf(f.recording), ReportFormat::kText, {}, &report),
      ExitCode::kInstalled)
      << report;
  f.window.boxes.clear();
  EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text,
            "The courses of this delivery are intact. Nothing needed repair.");
}

// A delivery whose file is not the one installed (another edition on the
// disc, or a damaged copy) is never copied in its place.
TEST(Repair, CopiesOnlyTheEditionThatWasInstalled) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove(f.product / "Media" / "a.txt");
  WriteFile(f.product / "Media" / "sub" / "b.txt", "damaged");
  f.Delivery("Media/a.txt", "A");  // the same size, other content
  fs::remove(f.delivery / "Media" / "sub" / "b.txt");
  f.window.boxes.clear();

  EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_FALSE(fs::exists(f.product / "Media" / "a.txt"));
  EXPECT_EQ(ReadFile(f.product / "Media" / "sub" / "b.txt"), "damaged");
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_NE(f.window.boxes[0].text.find("Module repair incomplete"), std::string::npos);
  EXPECT_NE(f.window.boxes[0].text.find("file \"Media\\a.txt\" ("), std::string::npos)
      << f.window.boxes[0].text;
  EXPECT_TRUE(f.run_log.Has("does not hold the bytes it must"));
  EXPECT_TRUE(f.run_log.Has("finished: 0 repaired, 2 not repaired; exit status 1"));
}

// Windows' Repair runs the program copy in the record store, beside a copy
// of info.txt alone: the files come from where the install read them.
TEST(Repair, StartedFromTheRecordStoreReadsTheDeliveryItWasInstalledFrom) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry,
                       std::string(kUninstallKeyPath) + "\\" + RecordId({"VM-1", "VM-2"}),
                       "ModifyPath"),
            "\"records\\" + RecordId({"VM-1", "VM-2"}) + "\\setup.exe\" /repair");
  const fs::path store = f.dir / "store";
  WriteFile(store / "info.txt", kTwoCourseManifest);
  fs::remove(f.product / "Media" / "sub" / "b.txt");
  FakeWindow window(store.string(), &f.log);
  Platform platform{f.files, f.registry, window, f.run_log, f.records};

  EXPECT_EQ(RunRepair(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  EXPECT_EQ(ReadFile(f.product / "Media" / "sub" / "b.txt"), "b");
  EXPECT_TRUE(f.run_log.Has("the files are read from " + f.delivery.string()));
}

TEST(Repair, WritesNothingWithoutARecordItCanTrust) {
  const std::string id = RecordId({"VM-1", "VM-2"});
  {
    InstallFixture f;
    MakeDelivery(f);
    EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)), ExitCode::kRefused);
    EXPECT_FALSE(fs::exists(f.product / "Media"));
  }
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove_all(f.product / "Media");
  InstallRecord r;
  std::string err;
  ASSERT_TRUE(ParseRecord(f.records.records[id], &r, &err));
  r.files.push_back({"..\\planted.txt", 1, std::string(64, '0')});
  f.records.records[id] = FormatRecord(r);
  const auto tree = ReadTree(f.product);
  EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_TRUE(f.run_log.Has("not repaired: anything, since install record"));
}

}  // namespace
