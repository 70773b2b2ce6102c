#include "startup/uninstall_run.h"

#include <gtest/gtest.h>

#include "install/install_record.h"
#include "registry/module_registration.h"
#include "registry/uninstall_entry.h"
#include "startup/main.h"
#include "tests/test_support.h"

namespace {

constexpr char kManifest[] =
    "Media\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\nAdvanced\r\nVM-2\r\n002\r\n";

// A delivery with content in nested folders and documents of both courses.
void MakeDelivery(InstallFixture& f) {
  f.Manifest(kManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/sub/b.txt", "b");
  f.Delivery("About Intro.txt", "about intro");
  f.Delivery("Trademark Intro_1.txm", "tm");
  f.Delivery("Glossary Advanced.txt", "glossary");
}

std::string Key(const std::string& course) {
  return std::string(ProductRegistryPath) + "\\" + course + "\\Modules";
}

std::string Entry() {
  return std::string(kUninstallKeyPath) + "\\" + RecordId({"VM-1", "VM-2"});
}

TEST(Uninstall, TakesOffEverythingTheInstallsAddedAndNothingElse) {
  InstallFixture f;
  MakeDelivery(f);
  const auto tree = ReadTree(f.product);
  const std::string hive = f.registry.hive().Write();

  // Twice: the second install finds its folders already made, and still
  // leaves them to the uninstall.
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  ASSERT_EQ(f.records.Ids(), std::vector<std::string>{RecordId({"VM-2", "VM-1"})});
  EXPECT_EQ(ReadString(f.registry, Entry(), "DisplayName"),
            "Velmoric 1.0 courses: Intro, Advanced");
  EXPECT_EQ(
      ReadString(f.registry, Entry(), "QuietUninstallString"),
      "\"records\\" + RecordId({"VM-1", "VM-2"}) + "\\setup.exe\" /uninstall /quiet");
  EXPECT_EQ(ReadString(f.registry, Entry(), "InstallLocation"), f.product_text());
  EXPECT_EQ(f.records.manifests.begin()->second, f.delivery.string() + "\\info.txt");
  EXPECT_EQ(ReadFile(f.product / "About" / "Trademark Intro_1.txm"), "tm");

  f.window.boxes.clear();
  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.registry.hive().Write(), hive);
  EXPECT_TRUE(f.records.records.empty());
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text, "The courses of this delivery were removed.");
}

TEST(Uninstall, KeepsChangedFilesForeignValuesAndFoldersThatAreNotEmpty) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  WriteFile(f.product / "Media" / "a.txt", "edited by the teacher");
  WriteFile(f.product / "Media" / "sub" / "notes.txt", "mine");
  SetString(f.registry, Key("Intro"), "Extra", "someone else's");
  SetString(f.registry, Key("Advanced"), "RepNum", "099");

  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product / "Media"),
            (std::map<std::string, std::string>{{"a.txt", "edited by the teacher"},
                                                {"sub", "<folder>"},
                                                {"sub/notes.txt", "mine"}}));
  EXPECT_TRUE(f.run_log.Has("file \"Media\\a.txt\": kept, changed since the install"));
  EXPECT_EQ(ReadString(f.registry, Key("Intro"), "Extra"), "someone else's");
  EXPECT_EQ(ReadString(f.registry, Key("Intro"), "ModuleString"), std::nullopt);
  EXPECT_EQ(ReadString(f.registry, Key("Advanced"), "RepNum"), "099");
  EXPECT_EQ(ReadString(f.registry, Key("Advanced"), "ModuleString"), std::nullopt);
  EXPECT_FALSE(fs::exists(f.product / "About"));
  EXPECT_EQ(ReadString(f.registry, Entry(), "DisplayName"), std::nullopt);
}

TEST(Uninstall, LeavesWhatAnotherInstalledDeliveryHolds) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  // A second delivery, elsewhere, that ships one file of the same name and
  // content.
  const fs::path other = f.dir / "other";
  WriteFile(other / "info.txt", "Media\r\n1.0\r\nLater\r\nVM-3\r\n003\r\n");
  WriteFile(other / "Media" / "a.txt", "a");
  FakeWindow window(other.string(), &f.log);
  Platform second{f.files, f.registry, window, f.run_log, f.records};
  ASSERT_EQ(RunInstaller(second), ExitCode::kInstalled);

  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalled);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(f.product / "Media" / "sub"));
  EXPECT_TRUE(ReadString(f.registry, std::string(kSetupRegistryPath), "InstallFolder"));
  EXPECT_EQ(ReadString(f.registry, Key("Later"), "ModuleString"), "VM-3");

  EXPECT_EQ(RunUninstall(second), ExitCode::kInstalled);
  EXPECT_FALSE(fs::exists(f.product / "Media"));
  EXPECT_EQ(ReadString(f.registry, std::string(kSetupRegistryPath), "InstallFolder"),
            std::nullopt);
  EXPECT_TRUE(f.records.records.empty());
}

TEST(Uninstall, WithoutARecordRemovesNothingAndRefuses) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstaller(f.platform), ExitCode::kInstalled);  // keeps no record
  const auto tree = ReadTree(f.product);
  const std::string hive = f.registry.hive().Write();
  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kRefused);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.registry.hive().Write(), hive);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text,
            "The courses of this delivery are not installed on this computer. Nothing "
            "was removed.");
  EXPECT_TRUE(f.run_log.Has("refused: no install record"));
}

TEST(Uninstall, RecordThatCannotBeKeptIsAnInstallFailure) {
  InstallFixture f;
  MakeDelivery(f);
  f.records.save_error = "disk full";
  EXPECT_EQ(RunInstaller(f.recording), ExitCode::kInstalledWithFailures);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_NE(f.window.boxes[0].text.find("install record (disk full)"), std::string::npos);
  // No entry whose uninstall would find nothing to work from.
  EXPECT_EQ(ReadString(f.registry, Entry(), "DisplayName"), std::nullopt);
}

TEST(Uninstall, CourseThatAnotherDeliveryAlsoInstalledGetsItsValuesBack) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  const fs::path other = f.dir / "update";
  WriteFile(other / "info.txt", "Media\r\n1.0\r\nIntro\r\nVM-1b\r\n001\r\n");
  FakeWindow window(other.string(), &f.log);
  Platform update{f.files, f.registry, window, f.run_log, f.records};
  ASSERT_EQ(RunInstaller(update), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry, Key("Intro"), "ModuleString"), "VM-1b");

  EXPECT_EQ(RunUninstall(update), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry, Key("Intro"), "ModuleString"), "VM-1");
  EXPECT_EQ(ReadString(f.registry, Key("Intro"), "RepNum"), "001");
  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry, Key("Intro"), "ModuleString"), std::nullopt);
}

TEST(Uninstall, WhatCannotBeCheckedStaysWithTheRecordForALaterRun) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  // Another delivery's record that cannot be read might hold any file.
  f.records.records["VelmoricCourses-0000000000000000"] = "damaged";
  const auto tree = ReadTree(f.product);
  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalledWithFailures);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.records.records.size(), 2u);
  EXPECT_TRUE(ReadString(f.registry, Entry(), "DisplayName"));
  f.records.records.erase("VelmoricCourses-0000000000000000");
#ifndef _WIN32
  // A file that cannot be read as a file is not known to be ours.
  fs::remove(f.product / "Media" / "a.txt");
  fs::create_symlink(f.delivery / "Media" / "a.txt", f.product / "Media" / "a.txt");
  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalledWithFailures);
  EXPECT_TRUE(fs::is_symlink(f.product / "Media" / "a.txt"));
  EXPECT_EQ(ReadFile(f.delivery / "Media" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(f.product / "Media" / "sub"));
  EXPECT_TRUE(f.run_log.Has("not removed: file \"Media\\a.txt\" (cannot be checked"));
  EXPECT_EQ(f.records.records.size(), 1u);
  EXPECT_TRUE(ReadString(f.registry, Entry(), "DisplayName"));
  // Once the link is gone, a second run finishes.
  fs::remove(f.product / "Media" / "a.txt");
  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalled);
  EXPECT_TRUE(f.records.records.empty());
#endif
}

TEST(Uninstall, RecordOfAnotherProductFolderSharesNoFile) {
  InstallFixture f;
  MakeDelivery(f);
  const auto tree = ReadTree(f.product);
  ASSERT_EQ(RunInstaller(f.recording), ExitCode::kInstalled);
  // The same files, recorded by a delivery installed where the product
  // used to be.
  InstallRecord moved;
  std::string err;
  ASSERT_TRUE(ParseRecord(f.records.records.begin()->second, &moved, &err)) << err;
  moved.id = RecordId({"elsewhere"});
  moved.product_folder = (f.dir / "old product").string() + "/";
  f.records.records[moved.id] = FormatRecord(moved);

  EXPECT_EQ(RunUninstall(f.recording), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.records.Ids(), std::vector<std::string>{moved.id});
}

}  // namespace
