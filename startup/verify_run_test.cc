/*
 * Runs RunVerify against an InstallFixture, which supplies the product folder, registry, record
 * store and message window. A test typically installs the small delivery from MakeDelivery, alters
 * files, registry values or records, and then checks the exit code and the report text. Snapshots
 * of the product tree show that verifying changes nothing. Tests with a second delivery cover
 * files that two installs share, and the last test, built only outside Windows, covers file modes.
 */
#include "startup/verify_run.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "install/install_state.h"
#include "record/install_record.h"
#include "startup/install_run.h"
#include "startup/repair_run.h"
#include "tests/test_support.h"

namespace {

// The contents are 1, 5, 1 and 11 bytes long, which is where the "4 files (18 bytes)" in the
// expected summaries comes from. Changing a text here changes those totals.
void MakeDelivery(InstallFixture& f) {
  f.Manifest(kTwoCourseManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/same.txt", "12345");
  f.Delivery("Media/sub/b.txt", "b");
  f.Delivery("About Intro.txt", "about intro");
}

ExitCode Verify(InstallFixture& f, std::string* report,
                ReportFormat format = ReportFormat::kText) {
  // The temporary delivery lives until the full expression ends, so the reference that RunVerify
  // works with stays valid throughout the call.
  return RunVerify(f.recording, DeliveryOf(f.recording), format, {}, report);
}

TEST(Verify, AnIntactInstallIsIntactAndNothingIsWritten) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The snapshots are taken after the install and before the verify, so a difference later can
  // only come from the verify.
  const auto tree = ReadTree(f.product);
  const std::string hive = f.registry.hive().Write();
  const auto records = f.records.records;

  std::string report;
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalled);
  EXPECT_EQ(
      report,
      "verify: intact: 0 items differ (0 missing, 0 changed, 0 unreadable); checked "
      "4 files (18 bytes), 4 folders, 5 values\n");
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.registry.hive().Write(), hive);
  EXPECT_EQ(f.records.records, records);
  // A verify reports through its string and exit code; it must not open a message box.
  EXPECT_TRUE(f.window.boxes.empty());
}

// Every kind of damage, each reported once under its own code, sorted:
// files, then folders, then values.
TEST(Verify, ReportsEachItemThatIsNoLongerAsInstalled) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove(f.product / "Media" / "a.txt");
  // Five bytes replace five bytes, so a check of the size alone would miss this change.
  WriteFile(f.product / "Media" / "same.txt", "54321");  // the same size
  // Counts twice in the report: once for the recorded file b.txt and once for the folder itself.
  fs::remove_all(f.product / "Media" / "sub");
  // 18 bytes in place of the 11 installed, which the report quotes as the reason.
  WriteFile(f.product / "About" / "About Intro.txt", "longer than before");
  // Absent from the expected report below: a file the record does not name is no difference.
  WriteFile(f.product / "Media" / "mine.txt", "not recorded: not looked at");
  SetString(f.registry, ModulesKey("Intro"), "RepNum", "999");
  {
    ScopedRegKey key(f.registry);
    ASSERT_EQ(f.registry.OpenKey(kHkeyLocalMachine, ModulesKey("Advanced"), 0,
                                 kKeyAllAccess, key.receive()),
              kRegOk);
    ASSERT_EQ(f.registry.DeleteValue(key.get(), "ModuleString"), kRegOk);
  }
  // Taken after the damage, so the later check proves that verify leaves damaged files as they
  // are.
  const auto tree = ReadTree(f.product);

  std::string report;
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalledWithFailures);
  const std::string p = f.product.string();
  // Missing are a.txt, b.txt, the folder sub and ModuleString; changed are About Intro.txt,
  // same.txt and RepNum: 4 + 3 = 7. The summary still says 4 files and 18 bytes, as for an intact
  // install, although two of the files are gone.
  EXPECT_EQ(
      report,
      p +
          "\\About\\About Intro.txt: error: file changed since the install: 18 bytes, "
          "11 installed [file-changed]\n" +
          p + "\\Media\\a.txt: error: file missing [file-missing]\n" + p +
          "\\Media\\same.txt: error: file changed since the install: other content "
          "of the same size [file-changed]\n" +
          p + "\\Media\\sub\\b.txt: error: file missing [file-missing]\n" + p +
          "\\Media\\sub: error: folder missing [folder-missing]\n"
          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0\\Advanced\\Modules\\"
          "ModuleString: error: value missing [value-missing]\n"
          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quendrel\\Velmoric 1.0\\Intro\\Modules\\RepNum: "
          "error: value changed since the install: holds \"999\", installed \"001\" "
          "[value-changed]\n"
          "verify: damaged: 7 items differ (4 missing, 3 changed, 0 unreadable); "
          "checked 4 files (18 bytes), 4 folders, 5 values\n");
  EXPECT_EQ(ReadTree(f.product), tree);

  EXPECT_EQ(Verify(f, &report, ReportFormat::kJson), ExitCode::kInstalledWithFailures);
  EXPECT_NE(report.find("\"status\": \"damaged\", \"exit_status\": 1"),
            std::string::npos);
  std::string json_p;  // |p| in a JSON string
  // JSON writes a backslash as two, so the path must be escaped the same way before it is searched
  // for; elsewhere in the path characters are copied as they are.
  for (const char c : p) json_p += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // The searched text stops after the code, so the wording of the message is not tied down here.
  EXPECT_NE(
      report.find("{\"kind\": \"file\", \"name\": \"Media\\\\a.txt\", \"path\": \"" +
                  json_p +
                  "\\\\Media\\\\a.txt\", \"state\": \"missing\", \"code\": "
                  "\"file-missing\""),
      std::string::npos)
      << report;
  EXPECT_NE(
      report.find("\"summary\": {\"files\": 4, \"bytes\": 18, \"folders\": 4, "
                  "\"values\": 5, \"missing\": 4, \"changed\": 3, \"unreadable\": 0}}"),
      std::string::npos)
      << report;
}

// Each case prepares a fixture through its scene and names the exit code and a piece of text the
// report must contain. The texts in brackets are the status words that end the error line.
TEST(Verify, SaysWhyWhenThereIsNothingToCompare) {
  struct Case {
    std::string what;
    std::function<void(InstallFixture&)> scene;
    ExitCode code;
    std::string said;
  };
  // The store keys a record by this id, made from the module codes of the delivery; the scenes use
  // it to reach the record they alter.
  const std::string id = RecordId({"VM-1", "VM-2"});
  const std::vector<Case> cases = {
      {"never installed", [](InstallFixture&) {}, ExitCode::kRefused, "[not-installed]"},
      {"a damaged record",
       [&](InstallFixture& f) {
         // A failed ASSERT inside a scene leaves only the lambda; the loop still goes on to verify
         // that case.
         ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
                   ExitCode::kInstalled);
         // Cuts the stored text to its first 40 characters, so that the record can no longer be
         // read whole.
         f.records.records[id] = f.records.records[id].substr(0, 40);
       },
       ExitCode::kInstalledWithFailures, "is damaged"},
      {"a record that reaches outside",
       [&](InstallFixture& f) {
         ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
                   ExitCode::kInstalled);
         InstallRecord r;
         std::string err;
         ASSERT_TRUE(ParseRecord(f.records.records[id], &r, &err));
         // The path climbs out of the product folder. The record is written back through
         // FormatRecord, so this case turns on the path and not on a broken text.
         r.files.push_back({"..\\x", 1, std::string(64, '0')});
         f.records.records[id] = FormatRecord(r);
       },
       ExitCode::kInstalledWithFailures, "[record-damaged]"},
      {"an unreadable manifest", [](InstallFixture& f) { f.Manifest("Media\r\n"); },
       ExitCode::kManifestUnreadable, "[manifest-unreadable]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps the records and files of one scene out of the next.
    InstallFixture f;
    MakeDelivery(f);
    c.scene(f);
    std::string report;
    EXPECT_EQ(Verify(f, &report), c.code);
    EXPECT_NE(report.find(c.said), std::string::npos) << report;
  }
}

// A file of both deliveries that the later install replaced is that
// delivery's: not damage.
TEST(Verify, AFileAnotherDeliveryWroteLastIsIntact) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The second delivery installs its own a.txt over Media/a.txt: 17 bytes, where the first
  // delivery's record holds 1.
  OtherDelivery other(f, "Media\r\n1.0\r\nOther\r\nVM-9\r\n009\r\n",
                      {{"a.txt", "the other edition"}});
  Platform& platform = other.platform;
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);

  std::string report;
  // The bytes on disk differ from the first record, yet the result is intact because the other
  // delivery's install put them there.
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalled) << report;
}

// A file another delivery also holds, changed since by someone else to
// other bytes of the size both installed: neither delivery wrote it, so it
// is damage.
TEST(Verify, AFileOfTheSizeAnotherDeliveryWroteButOtherBytesIsChanged) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  OtherDelivery other(f, "Media\r\n1.0\r\nOther\r\nVM-9\r\n009\r\n",
                      {{"a.txt", "the other edition"}});
  ASSERT_EQ(RunInstall(other.platform, DeliveryOf(other.platform)), ExitCode::kInstalled);
  // Also 17 bytes, like the text the other delivery installed, so only a comparison of content can
  // tell that it was altered.
  WriteFile(f.product / "Media" / "a.txt", "THE OTHER EDITION");

  std::string report;
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalledWithFailures) << report;
  EXPECT_NE(report.find("a.txt: error: file changed since the install"),
            std::string::npos)
      << report;
}

// The same, where the other delivery's record holds that file as installed
// into this folder before the product moved away and back: its install still
// wrote it last. Verify finds nothing to report and a repair leaves it be.
TEST(Verify, AFileAnotherDeliveryWroteBeforeTheProductMovedIsIntact) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  OtherDelivery other(f, "Media\r\n1.0\r\nOther\r\nVM-9\r\n009\r\n",
                      {{"a.txt", "the other edition"}});
  Platform& platform = other.platform;
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  // Moves the product only as far as the registry says: the path value changes, while the files in
  // both folders stay where they are.
  const auto move_to = [&](const fs::path& folder) {
    SetString(f.registry, std::string(ProductRegistryPath), "path",
              folder.string() + "/");
  };
  const fs::path moved = f.dir / "moved";
  WriteFile(moved / "Velmoric_1.0.exe", "exe");
  move_to(moved);
  // This install goes to the moved folder, so the other delivery's main record now describes that
  // place.
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  InstallRecord record;
  std::string err;
  ASSERT_TRUE(ParseRecord(f.records.records.at(RecordId({"VM-9"})), &record, &err))
      << err;
  // The earlier install into the first folder must survive as the one entry here; without it the
  // test would not reach the case it is about.
  ASSERT_EQ(record.elsewhere.size(), 1u);
  move_to(f.product);
  // Taken once the registry points back at the first folder, to be compared after the repair.
  const auto tree = ReadTree(f.product);

  std::string report;
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalled) << report;
  // The repair must not put the first delivery's "a" back over the file the other install wrote
  // last.
  EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "the other edition");
}

}  // namespace

#ifndef _WIN32
namespace {

// What a user can change besides the bytes: a set-id bit, or write for every
// account, turns an installed file into another one. Verify says so, and a
// repair puts the file back as the install made it.
TEST(Verify, AFileMadeSetIdOrWritableByAllIsChangedAndRepairSetsItBack) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const fs::path a = f.product / "Media" / "a.txt",
                 same = f.product / "Media" / "same.txt";
  // Octal: the leading 4 is the set-user-id bit, and 755 gives write access to the owner alone.
  // The content stays "a", so only the mode can give the file away.
  ASSERT_EQ(::chmod(a.c_str(), 04755), 0);
  // Read and write for owner, group and others; the last 6 holds the write bit for every account.
  ASSERT_EQ(::chmod(same.c_str(), 0666), 0);
  std::string report;
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalledWithFailures);
  EXPECT_NE(report.find("mode 4755"), std::string::npos) << report;
  EXPECT_NE(report.find("mode 0666"), std::string::npos) << report;
  EXPECT_EQ(RunRepair(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // Covers both files after the repair, while the stat below looks at a.txt alone.
  EXPECT_EQ(Verify(f, &report), ExitCode::kInstalled) << report;
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // The mask picks out set-user-id, set-group-id and write for others; zero means that none of the
  // three is left, whatever the remaining permission bits are.
  EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_IWOTH), 0u);
  EXPECT_EQ(ReadFile(a), "a");
}

}  // namespace
#endif
