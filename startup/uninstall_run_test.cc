/*
 * Runs whole installs and uninstalls against one fixture and then compares what is left: the
 * product tree, the registry hive, the stored records, the closing box and the log. An install
 * through f.recording leaves a record, and that record, not the manifest's file list, is what the
 * uninstall works from. Between the two runs a test edits a file, a value, the record or the
 * product path, or installs a second delivery onto the same product, registry and record store.
 * The exit code is checked together with the state, because keeping something on purpose counts as
 * success while failing to check it does not.
 */
#include "startup/uninstall_run.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>

#include "record/install_record.h"
#include "registry/module_registration.h"
#include "registry/uninstall_entry.h"
#include "startup/install_run.h"
#include "tests/test_support.h"

namespace {

// A delivery with content in nested folders and documents of both courses.
void MakeDelivery(InstallFixture& f) {
  // Five files in all, one of them in a nested folder. The test of a moved product expects that
  // count in the record and in the closing box, so a file added here changes those numbers.
  f.Manifest(kTwoCourseManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/sub/b.txt", "b");
  f.Delivery("About Intro.txt", "about intro");
  f.Delivery("Trademark Intro_1.txm", "tm");
  f.Delivery("Glossary Advanced.txt", "glossary");
}

// The uninstall entry's key ends in the record's id, which ties the entry to its record. The id is
// built from the module strings VM-1 and VM-2 of the manifest.
std::string Entry() {
  return std::string(kUninstallKeyPath) + "\\" + RecordId({"VM-1", "VM-2"});
}

// The full round trip: the tree and the hive are captured before the first install and must be
// equal to that capture after a single uninstall, although two installs ran.
TEST(Uninstall, TakesOffEverythingTheInstallsAddedAndNothingElse) {
  InstallFixture f;
  MakeDelivery(f);
  const auto tree = ReadTree(f.product);
  const std::string hive = f.registry.hive().Write();

  // Twice: the second install finds its folders already made, and still
  // leaves them to the uninstall.
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The module strings are given here in the reverse of the order Entry() uses and must yield the
  // same id. One id in the list also shows that the second install replaced the first one's record
  // instead of adding another.
  ASSERT_EQ(f.records.Ids(), std::vector<std::string>{RecordId({"VM-2", "VM-1"})});
  EXPECT_EQ(ReadString(f.registry, Entry(), "DisplayName"),
            "Velmoric 1.0 courses: Intro, Advanced");
  // The command names the setup.exe kept in the record store under the record's id, not the one in
  // the delivery's folder.
  EXPECT_EQ(
      ReadString(f.registry, Entry(), "QuietUninstallString"),
      "\"records\\" + RecordId({"VM-1", "VM-2"}) + "\\setup.exe\" /uninstall /quiet");
  EXPECT_EQ(ReadString(f.registry, Entry(), "InstallLocation"), f.product_text());
  // The store also keeps the full path of the manifest that the install was run from.
  EXPECT_EQ(f.records.manifests.begin()->second, f.delivery.string() + "\\info.txt");
  // The trademark document lies at the top of the delivery but is installed into the product's
  // About folder, so the uninstall has to go by recorded target paths.
  EXPECT_EQ(ReadFile(f.product / "About" / "Trademark Intro_1.txm"), "tm");

  // Emptied so that the count of one below covers the uninstall's box alone.
  f.window.boxes.clear();
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // ReadTree lists folders as well as files, so an empty folder left behind would fail this
  // comparison too.
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.registry.hive().Write(), hive);
  EXPECT_TRUE(f.records.records.empty());
  ASSERT_EQ(f.window.boxes.size(), 1u);
  // The exact text matters: with nothing kept, the box must not add a list of kept things.
  EXPECT_EQ(f.window.boxes[0].text, "The courses of this delivery were removed.");
}

// Each change below is something a user or another program may do after the install. The uninstall
// must step around all of them and still end with success, since keeping them is the intended
// outcome.
TEST(Uninstall, KeepsChangedFilesForeignValuesAndFoldersThatAreNotEmpty) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  WriteFile(f.product / "Media" / "a.txt", "edited by the teacher");
  // A file the install never wrote, inside a folder it made. Its own b.txt goes from there, but
  // the folder has to stay because it is not empty.
  WriteFile(f.product / "Media" / "sub" / "notes.txt", "mine");
  // A value the record does not list, in a key the install wrote to: the value stays, and its
  // neighbours from the record go.
  SetString(f.registry, ModulesKey("Intro"), "Extra", "someone else's");
  // A value the install did write, changed since. It no longer holds what the record says, so it
  // is left at 099 while the untouched ModuleString beside it is removed.
  SetString(f.registry, ModulesKey("Advanced"), "RepNum", "099");

  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product / "Media"),
            (std::map<std::string, std::string>{{"a.txt", "edited by the teacher"},
                                                {"sub", "<folder>"},
                                                {"sub/notes.txt", "mine"}}));
  EXPECT_TRUE(f.run_log.Has("file \"Media\\a.txt\": kept, changed since the install"));
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "Extra"), "someone else's");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), std::nullopt);
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "RepNum"), "099");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "ModuleString"), std::nullopt);
  EXPECT_FALSE(fs::exists(f.product / "About"));
  // Kept files do not hold back the end of the run: the uninstall entry goes, as there is nothing
  // left for a later run to do.
  EXPECT_EQ(ReadString(f.registry, Entry(), "DisplayName"), std::nullopt);
}

// Two deliveries share Media\a.txt and the setup key. What they share must outlive the first
// uninstall and go with the second.
TEST(Uninstall, LeavesWhatAnotherInstalledDeliveryHolds) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // A second delivery, elsewhere, that ships one file of the same name and
  // content.
  OtherDelivery second_delivery(f, "Media\r\n1.0\r\nLater\r\nVM-3\r\n003\r\n");
  Platform& second = second_delivery.platform;
  ASSERT_EQ(RunInstall(second, DeliveryOf(second)), ExitCode::kInstalled);

  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  // Only the first delivery shipped Media/sub, so that folder goes at once, while its parent stays
  // for the shared a.txt.
  EXPECT_FALSE(fs::exists(f.product / "Media" / "sub"));
  // Both installs use this value, so it has to stay until the last of them is removed.
  EXPECT_TRUE(ReadString(f.registry, std::string(kSetupRegistryPath), "InstallFolder"));
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Later"), "ModuleString"), "VM-3");

  EXPECT_EQ(RunUninstall(second, DeliveryOf(second)), ExitCode::kInstalled);
  // Media was made by the first install, yet the second uninstall takes it off: the task of
  // removing a shared folder passes on to the delivery that still uses it.
  EXPECT_FALSE(fs::exists(f.product / "Media"));
  EXPECT_EQ(ReadString(f.registry, std::string(kSetupRegistryPath), "InstallFolder"),
            std::nullopt);
  EXPECT_TRUE(f.records.records.empty());
}

// Files and values are in place here, but no record says who put them there. The uninstall must
// not work out from the manifest what to delete, so it refuses and leaves both tree and hive as
// they were.
TEST(Uninstall, WithoutARecordRemovesNothingAndRefuses) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.platform, DeliveryOf(f.platform)),
            ExitCode::kInstalled);  // keeps no record
  const auto tree = ReadTree(f.product);
  const std::string hive = f.registry.hive().Write();
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kRefused);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.registry.hive().Write(), hive);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text,
            "The courses of this delivery are not installed on this computer. Nothing "
            "was removed.");
  EXPECT_TRUE(f.run_log.Has("refused: no install record"));
}

// Without a record no uninstall could be done later, so an install that cannot save one must
// report a failure, give the store's reason in its box and hold back the uninstall entry.
TEST(Uninstall, RecordThatCannotBeKeptIsAnInstallFailure) {
  InstallFixture f;
  MakeDelivery(f);
  f.records.save_error = "disk full";
  EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_NE(f.window.boxes[0].text.find("install record (disk full)"), std::string::npos);
  // No entry whose uninstall would find nothing to work from.
  EXPECT_EQ(ReadString(f.registry, Entry(), "DisplayName"), std::nullopt);
}

// The second delivery changes the Intro course from VM-1 to VM-1b. Removing it must bring back
// VM-1, because the first delivery is still installed, and not delete the value.
TEST(Uninstall, CourseThatAnotherDeliveryAlsoInstalledGetsItsValuesBack) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  OtherDelivery update_delivery(f, "Media\r\n1.0\r\nIntro\r\nVM-1b\r\n001\r\n", {},
                                "update");
  Platform& update = update_delivery.platform;
  ASSERT_EQ(RunInstall(update, DeliveryOf(update)), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), "VM-1b");

  EXPECT_EQ(RunUninstall(update, DeliveryOf(update)), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), "VM-1");
  // Both deliveries wrote 001 here, so the second uninstall finds its own value in place and must
  // still leave it to the first.
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "RepNum"), "001");
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // With the last delivery gone there is no earlier value to set back, so the value itself goes.
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), std::nullopt);
}

// Covers two kinds of doubt. An unreadable record of another delivery stops the whole run, whereas
// one file that cannot be checked holds back just that file, the record and the entry.
TEST(Uninstall, WhatCannotBeCheckedStaysWithTheRecordForALaterRun) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // Another delivery's record that cannot be read might hold any file.
  f.records.records["VelmoricCourses-0000000000000000"] = "damaged";
  const auto tree = ReadTree(f.product);
  // The delivery's own record is sound here. The run still removes nothing, since it cannot tell
  // which files the damaged record lays claim to.
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.records.records.size(), 2u);
  // The entry stays along with the record, so the user can start the uninstall again.
  EXPECT_TRUE(ReadString(f.registry, Entry(), "DisplayName"));
  f.records.records.erase("VelmoricCourses-0000000000000000");
#ifndef _WIN32
  // A file that cannot be read as a file is not known to be ours.
  fs::remove(f.product / "Media" / "a.txt");
  // The link leads to the delivery's own a.txt, so reading through it would find just the recorded
  // bytes. The check has to look at the link itself.
  fs::create_symlink(f.delivery / "Media" / "a.txt", f.product / "Media" / "a.txt");
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_TRUE(fs::is_symlink(f.product / "Media" / "a.txt"));
  // The link's target must be untouched as well: neither checking nor removing may reach through
  // into the delivery.
  EXPECT_EQ(ReadFile(f.delivery / "Media" / "a.txt"), "a");
  // The rest of the work was done in spite of the one failure, which is why the later run finds
  // most of its files already gone.
  EXPECT_FALSE(fs::exists(f.product / "Media" / "sub"));
  EXPECT_TRUE(f.run_log.Has("not removed: file \"Media\\a.txt\" (cannot be checked"));
  EXPECT_EQ(f.records.records.size(), 1u);
  EXPECT_TRUE(ReadString(f.registry, Entry(), "DisplayName"));
  // Once the link is gone, a second run finishes.
  fs::remove(f.product / "Media" / "a.txt");
  // Files that are already missing, b.txt from the earlier run and a.txt from just above, must not
  // count as failures, or a partly done uninstall could never finish.
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_TRUE(f.records.records.empty());
#endif
}

// A record holds files against other uninstalls only within its own product folder. The same
// relative names under a different folder are different files.
TEST(Uninstall, RecordOfAnotherProductFolderSharesNoFile) {
  InstallFixture f;
  MakeDelivery(f);
  const auto tree = ReadTree(f.product);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The same files, recorded by a delivery installed where the product
  // used to be.
  InstallRecord moved;
  std::string err;
  // The other record is made from a real one, so it lists exactly the same files and differs just
  // in its id and in the folder it names.
  ASSERT_TRUE(ParseRecord(f.records.records.begin()->second, &moved, &err)) << err;
  moved.id = RecordId({"elsewhere"});
  moved.product_folder = (f.dir / "old product").string() + "/";
  moved.product_id = "another folder";
  f.records.records[moved.id] = FormatRecord(moved);

  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product), tree);
  // The other delivery's record is not this run's to delete, so it must be the one left.
  EXPECT_EQ(f.records.Ids(), std::vector<std::string>{moved.id});
}

// The installed delivery's record, parsed.
InstallRecord StoredRecord(InstallFixture& f) {
  InstallRecord record;
  std::string err;
  // EXPECT is used because ASSERT macros return without a value and so cannot stand in a function
  // that returns a record. The at() call throws when nothing is stored under the id, so call this
  // after an install that kept its record.
  EXPECT_TRUE(
      ParseRecord(f.records.records.at(RecordId({"VM-1", "VM-2"})), &record, &err))
      << err;
  return record;
}

// A record that cannot be trusted removes nothing: not the files, not the
// values, not the entry, not the record; the run ends with status 1 and
// says why.
TEST(Uninstall, ARecordThatCannotBeTrustedRemovesNothing) {
  const std::string id = RecordId({"VM-1", "VM-2"});
  // The damage function gets both the stored text and the parsed record: a case either cuts the
  // text or changes one field and formats it again, which gives a readable record with one wrong
  // claim. The last member is the part of the closing box that must name the reason.
  struct Case {
    std::string what;
    std::function<std::string(const std::string& good, InstallRecord record)> damage;
    std::string said;
  };
  const auto formatted = [](InstallRecord r) { return FormatRecord(r); };
  const std::vector<Case> cases = {
      {"cut mid-line",
       [](const std::string& good, InstallRecord) {
         // Cuts by length, wherever that falls, so the last line left is likely to be incomplete.
         return good.substr(0, good.size() / 2);
       },
       "is damaged"},
      {"cut at a line's end",
       [](const std::string& good, InstallRecord) {
         // The +1 keeps the newline, so the text ends with a whole line just before the first file
         // line. For "a\nfile\t" the search gives 1 and the cut leaves "a\n". What remains reads
         // well line by line, so the loss must be noticed from the record as a whole.
         return good.substr(0, good.find("\nfile\t") + 1);
       },
       "cut short"},
      {"empty", [](const std::string&, InstallRecord) { return std::string(); },
       "is damaged"},
      {"garbage",
       [](const std::string&, InstallRecord) { return std::string("\x01\x02zz"); },
       "is damaged"},
      {"a file above the product folder",
       [&](const std::string&, InstallRecord r) {
         // The entry is formatted like the others and differs in its path, which climbs out of the
         // product folder. Joined to the folder unchecked, it would lead the uninstall to a file
         // outside.
         r.files.push_back({"..\\outside.txt", 3, std::string(64, '0')});
         return formatted(r);
       },
       "outside the product folder"},
      {"a file by its absolute path",
       [&](const std::string&, InstallRecord r) {
         // An absolute path needs its own case: it has no ".." in it, and joining it to a folder
         // with a path library can drop the folder altogether.
         r.files.push_back({"/etc/passwd", 3, std::string(64, '0')});
         return formatted(r);
       },
       "outside the product folder"},
      {"the product's own path value",
       [&](const std::string&, InstallRecord r) {
         // This value tells the runs where the product lies. A record that claims it would have
         // the uninstall take away the product's own setting.
         r.values.push_back({std::string(ProductRegistryPath), "path", "x", false, ""});
         return formatted(r);
       },
       "none that an install writes"},
      {"another delivery's entry",
       [&](const std::string&, InstallRecord r) {
         // The key lies in the right place but carries another delivery's id, so following it
         // would remove that delivery's entry.
         r.entry_key = std::string(kUninstallKeyPath) + "\\" + RecordId({"other"});
         return formatted(r);
       },
       "not its own"},
      {"a key off the entry's path",
       [&](const std::string&, InstallRecord r) {
         // Keys listed as made for the entry are removed once empty, so each must lie on the way
         // to that entry. This one belongs to another branch.
         r.entry_keys_created.push_back("SOFTWARE\\Quendrel\\Velmoric 1.0");
         return formatted(r);
       },
       "off its uninstall entry's path"},
      {"another id",
       [&](const std::string&, InstallRecord r) {
         // The changed text is still stored under the old id, so the id inside and the name it is
         // filed under disagree.
         r.id = RecordId({"other"});
         return formatted(r);
       },
       "is the record of"},
  };
  // Every case gets a fresh fixture and a real install, so that there is something to lose and one
  // case cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallFixture f;
    MakeDelivery(f);
    ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
    const auto tree = ReadTree(f.product);
    const std::string good = f.records.records.at(id);
    f.records.records[id] = c.damage(good, StoredRecord(f));
    // Taken after the install and the damage, since the state to be preserved is the installed
    // one, not the one before it.
    const std::string hive = f.registry.hive().Write();
    f.window.boxes.clear();

    EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)),
              ExitCode::kInstalledWithFailures);
    EXPECT_EQ(ReadTree(f.product), tree);
    EXPECT_EQ(f.registry.hive().Write(), hive);
    EXPECT_EQ(f.records.records.size(), 1u);
    ASSERT_EQ(f.window.boxes.size(), 1u);
    EXPECT_NE(f.window.boxes[0].text.find(c.said), std::string::npos)
        << f.window.boxes[0].text;
    EXPECT_TRUE(f.run_log.Has("finished: nothing removed; exit status 1"));
    // The summary line alone could be wrong; this checks that no single item was logged as removed
    // either.
    EXPECT_FALSE(f.run_log.Has(": removed"));
  }
}

// The record and the product's key must name one folder: by what it is, not
// by how it is spelt.
TEST(Uninstall, ARecordOfAnotherProductFolderRemovesNothing) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const auto tree = ReadTree(f.product);
  // The product moved: the key names a new folder.
  const fs::path moved = f.dir / "moved";
  // The product's program file has to be there for the new folder to be taken as the product's; a
  // folder without it is the undetected case further down.
  WriteFile(moved / "Velmoric_1.0.exe", "exe");
  SetString(f.registry, std::string(ProductRegistryPath), "path", moved.string() + "/");
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  // The old folder still holds every installed file. The run must not delete there while the key
  // names another folder, nor in the new folder by the same relative names.
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.records.records.size(), 1u);
  EXPECT_TRUE(f.run_log.Has("the install record points to " + f.product_text()));
  // The user is told how to get out of this state: with the product back in its old place the
  // uninstall works, as the last part of this test shows.
  EXPECT_TRUE(f.run_log.Has("move Velmoric 1.0 back there"));

  // Not detected at all: the same.
  SetString(f.registry, std::string(ProductRegistryPath), "path",
            (f.dir / "nowhere").string());
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_EQ(ReadTree(f.product), tree);

  // Back, and spelt without the final separator: the same folder.
  SetString(f.registry, std::string(ProductRegistryPath), "path", f.product.string());
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product),
            (std::map<std::string, std::string>{{"Velmoric_1.0.exe", "exe"}}));
}

// Two spellings of one product folder in two records: the files they share
// stay with the one still installed.
TEST(Uninstall, OneFolderUnderTwoSpellingsSharesItsFiles) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The path goes into Media and back out, so it names the product folder with different text. It
  // is set after the first install because Media does not exist before that.
  SetString(f.registry, std::string(ProductRegistryPath), "path",
            (f.product / "Media" / "..").string());
  OtherDelivery second_delivery(f, "Media\r\n1.0\r\nLater\r\nVM-3\r\n003\r\n");
  Platform& second = second_delivery.platform;
  ASSERT_EQ(RunInstall(second, DeliveryOf(second)), ExitCode::kInstalled);
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // A comparison of the two records' folder texts would find no match, and the file would be taken
  // from the second delivery. The folders have to be compared by identity.
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  EXPECT_EQ(RunUninstall(second, DeliveryOf(second)), ExitCode::kInstalled);
  EXPECT_FALSE(fs::exists(f.product / "Media"));
}

// What stood there before the install is the owner's: the uninstall keeps
// those files and sets those values back, and its box says what it kept.
TEST(Uninstall, WhatWasThereBeforeTheInstallComesBack) {
  InstallFixture f;
  MakeDelivery(f);
  // Writing this file also creates Media before the install, so both the old content and the
  // folder itself have to be there at the end.
  WriteFile(f.product / "Media" / "a.txt", "from an older install");
  SetString(f.registry, ModulesKey("Intro"), "ModuleString", "VM-1-old");
  // Longer than the first read of a value takes in.
  const std::string old_folder = "C:\\" + std::string(300, 'o') + "\\";
  // The install overwrites this value. It is 304 characters long, 3 for the drive, 300 in the
  // middle and 1 separator, and all of them must reach the record for the comparison at the end to
  // hold.
  SetString(f.registry, std::string(kSetupRegistryPath), "InstallFolder", old_folder);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), "VM-1");
  // A second install of the same delivery still knows what was there first.
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);

  f.window.boxes.clear();
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The file it replaced is back, byte for byte, and nothing kept of it
  // stays beside it.
  EXPECT_EQ(ReadTree(f.product / "Media"),
            (std::map<std::string, std::string>{{"a.txt", "from an older install"}}));
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), "VM-1-old");
  // RepNum did not exist before the install, so it is deleted, while ModuleString beside it is set
  // back: the choice is made value by value.
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "RepNum"), std::nullopt);
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "ModuleString"), std::nullopt);
  EXPECT_EQ(ReadString(f.registry, std::string(kSetupRegistryPath), "InstallFolder"),
            old_folder);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(f.window.boxes[0].text, "The courses of this delivery were removed.");
  EXPECT_TRUE(
      f.run_log.Has("file \"Media\\a.txt\": removed, and what stood there before the "
                    "install put back"));
  EXPECT_TRUE(f.run_log.Has("finished: "));
  // The log is searched in two parts, which leaves the number of kept items open and pins down
  // that none failed.
  EXPECT_TRUE(f.run_log.Has(" kept, 0 failed; exit status 0"));
}

// Names are compared the way the file system compares them: one file on
// Windows, two on the portable program.
TEST(Uninstall, FileNamesCompareAsTheFileSystemDoes) {
  InstallFixture f;
  f.Manifest("Media\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/Readme.txt", "same");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  OtherDelivery second_delivery(f, "Media\r\n1.0\r\nLater\r\nVM-3\r\n003\r\n",
                                {{"README.txt", "same"}});
  Platform& second = second_delivery.platform;
  ASSERT_EQ(RunInstall(second, DeliveryOf(second)), ExitCode::kInstalled);

  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // Where case is folded, both deliveries installed one and the same file, and the second record
  // keeps it. Otherwise there are two files, and the first uninstall must remove its own and not
  // the other.
  if (f.files.FoldsCase()) {
    EXPECT_TRUE(fs::exists(f.product / "Media" / "README.txt"));
  } else {
    EXPECT_FALSE(fs::exists(f.product / "Media" / "Readme.txt"));
    EXPECT_TRUE(fs::exists(f.product / "Media" / "README.txt"));
  }
  EXPECT_EQ(RunUninstall(second, DeliveryOf(second)), ExitCode::kInstalled);
  EXPECT_FALSE(fs::exists(f.product / "Media"));
}

// First the lock stays taken for the whole wait, then it comes free during it. The same uninstall
// must change nothing in the first case and finish in the second.
TEST(Uninstall, WaitsForAnotherRunAndGivesUpAfterTheWait) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const auto tree = ReadTree(f.product);
  // Built by hand on the fixture's own ports so as to set the wait to 300 milliseconds, which
  // keeps the part that gives up short.
  Platform waiting{f.files,   f.registry, f.window,
                   f.run_log, f.records,  std::chrono::milliseconds(300)};
  f.records.held_elsewhere = true;
  f.window.boxes.clear();
  EXPECT_EQ(RunUninstall(waiting, DeliveryOf(waiting)), ExitCode::kBusy);
  EXPECT_EQ(ReadTree(f.product), tree);
  // The record survives the busy run, which is what lets the second attempt below succeed without
  // another install.
  EXPECT_EQ(f.records.records.size(), 1u);
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_EQ(
      f.window.boxes[0].text,
      "Another installation or removal of Velmoric courses is still running. Nothing "
      "was changed; try again once it has finished.");
  EXPECT_TRUE(f.run_log.Has("waiting: another install or uninstall"));
  EXPECT_TRUE(f.run_log.Has("gave up waiting after "));
  EXPECT_TRUE(f.run_log.Has("exit status 75"));

  // Another run that ends within the wait: this one goes on after it.
  f.records.held_elsewhere = false;
  // The lock is refused for a few tries and then given, so the run passes through its waiting loop
  // before it starts work.
  f.records.busy_tries = 2;
  EXPECT_EQ(RunUninstall(waiting, DeliveryOf(waiting)), ExitCode::kInstalled);
  EXPECT_TRUE(f.run_log.Has("the other run finished; waited "));
  EXPECT_FALSE(f.records.held) << "let go at the end";
}

// The install takes the same lock as the uninstall and must take it before its first write, so a
// busy end leaves tree, hive and records as they were.
TEST(Install, WaitsForAnotherRunAndWritesNothingWhenItGivesUp) {
  InstallFixture f;
  MakeDelivery(f);
  const auto tree = ReadTree(f.product);
  const std::string hive = f.registry.hive().Write();
  Platform waiting{f.files,   f.registry, f.window,
                   f.run_log, f.records,  std::chrono::milliseconds(300)};
  f.records.held_elsewhere = true;
  EXPECT_EQ(RunInstall(waiting, DeliveryOf(waiting)), ExitCode::kBusy);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_EQ(f.registry.hive().Write(), hive);
  EXPECT_TRUE(f.records.records.empty());
  // While it waits, the install must show this status in its window, so that the user does not
  // take the wait for a hang. The search needs the whole log entry, quotes included.
  EXPECT_NE(std::find(f.log.begin(), f.log.end(),
                      "status \"Waiting for another installation to finish\""),
            f.log.end());
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_NE(f.window.boxes[0].text.find("still running"), std::string::npos);

  f.records.held_elsewhere = false;
  f.records.busy_tries = 1;
  EXPECT_EQ(RunInstall(waiting, DeliveryOf(waiting)), ExitCode::kInstalled);
  EXPECT_EQ(f.records.records.size(), 1u);
  EXPECT_FALSE(f.records.held);
}

// A lock that cannot be taken at all is an error and not a busy store: the run ends with failures,
// not with kBusy, and gives the store's reason in the log.
TEST(Uninstall, AStoreThatCannotBeLockedRemovesNothing) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const auto tree = ReadTree(f.product);
  f.records.lock_error = "the lock file is a link";
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_EQ(ReadTree(f.product), tree);
  EXPECT_TRUE(f.run_log.Has("cannot be locked (the lock file is a link)"));
  // An install without the lock keeps no record an uninstall could not trust.
  f.records.records.clear();
  // The lock error is still set here. The records were cleared first, so an empty store afterwards
  // proves that this install saved none.
  EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_TRUE(f.records.records.empty());
}

#ifndef _WIN32
// A file that another account has put in place of an installed one is that
// account's, even with the same bytes.
TEST(Uninstall, KeepsWhatAnotherAccountOwns) {
  // Changing a file's owner to another account needs root, so elsewhere the test is skipped
  // instead of failing.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // The bytes stay as installed, so the content check would let the file be removed. The owner
  // alone has to decide.
  ASSERT_EQ(::chown((f.product / "Media" / "a.txt").c_str(), 4242, 4242), 0);
  // A file left to its owner counts as kept, not as failed, so the run still ends with success.
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadFile(f.product / "Media" / "a.txt"), "a");
  EXPECT_TRUE(
      f.run_log.Has("file \"Media\\a.txt\": kept, it belongs to another account (4242)"));
  EXPECT_FALSE(fs::exists(f.product / "Media" / "sub"));
}
#endif

// The product moved, and the delivery was installed again into its new
// folder: what the first install put into the old folder is not forgotten.
// It is kept while the product lies elsewhere, and removed once the old
// folder is the product's again.
TEST(Uninstall, AReinstallAfterTheProductMovedKeepsTheOldFoldersFiles) {
  InstallFixture f;
  MakeDelivery(f);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const fs::path moved = f.dir / "moved";
  WriteFile(moved / "Velmoric_1.0.exe", "exe");
  // Changes the registry value alone. The files stay where they are, so the old and the new folder
  // both exist throughout the test.
  const auto move_to = [&](const fs::path& folder) {
    SetString(f.registry, std::string(ProductRegistryPath), "path",
              folder.string() + "/");
  };
  move_to(moved);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_TRUE(f.run_log.Has("stay in the record, kept there"));
  // The second install's record covers the new folder and carries the old one along as a single
  // extra entry, with the five files of MakeDelivery in it. A plain overwrite would lose them.
  ASSERT_EQ(StoredRecord(f).elsewhere.size(), 1u);
  EXPECT_EQ(StoredRecord(f).elsewhere[0].files.size(), 5u);

  // Back in the first folder, and installed there again: the first folder's
  // files are the record's own again, the moved folder's are kept.
  move_to(f.product);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  f.window.boxes.clear();
  // Three installs ran, in the first folder, the moved one and the first again. The uninstall
  // clears the folder the product is in now and names the five files of the other one in its box.
  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadTree(f.product),
            (std::map<std::string, std::string>{{"Velmoric_1.0.exe", "exe"}}));
  EXPECT_EQ(ReadFile(moved / "Media" / "a.txt"), "a");
  ASSERT_EQ(f.window.boxes.size(), 1u);
  EXPECT_NE(f.window.boxes[0].text.find("5 files in " + moved.string() +
                                        "/ (installed there before Velmoric 1.0 moved)"),
            std::string::npos)
      << f.window.boxes[0].text;
  // The record goes even though files remain in the moved folder: they were kept on purpose and
  // reported, so no later run is expected.
  EXPECT_TRUE(f.records.records.empty());
}

// What was there before two deliveries that share it survives both
// uninstalls, in either order.
TEST(Uninstall, WhatWasThereBeforeSurvivesTwoDeliveriesInEitherOrder) {
  // The harder order is the first delivery leaving first. The value went from VM-1-old to VM-1 to
  // VM-1b, so the second install found VM-1 there. If the first uninstall did not hand on
  // VM-1-old, the second would later set back VM-1, a value of a delivery already gone. The
  // replaced file's old content follows the same path.
  for (const bool first_goes_first : {true, false}) {
    SCOPED_TRACE(first_goes_first);
    InstallFixture f;
    MakeDelivery(f);
    WriteFile(f.product / "Media" / "a.txt", "the product's own");
    SetString(f.registry, ModulesKey("Intro"), "ModuleString", "VM-1-old");
    ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
    OtherDelivery second_delivery(f, "Media\r\n1.0\r\nIntro\r\nVM-1b\r\n001\r\n");
    Platform& second = second_delivery.platform;
    ASSERT_EQ(RunInstall(second, DeliveryOf(second)), ExitCode::kInstalled);

    // The same two uninstalls run in both passes with their places swapped; each needs its own
    // platform and the delivery read through it.
    EXPECT_EQ(RunUninstall(first_goes_first ? f.recording : second,
                           DeliveryOf(first_goes_first ? f.recording : second)),
              ExitCode::kInstalled);
    EXPECT_EQ(RunUninstall(first_goes_first ? second : f.recording,
                           DeliveryOf(first_goes_first ? second : f.recording)),
              ExitCode::kInstalled);
    EXPECT_EQ(ReadTree(f.product / "Media"),
              (std::map<std::string, std::string>{{"a.txt", "the product's own"}}));
    EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "ModuleString"), "VM-1-old");
    EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "RepNum"), std::nullopt);
    EXPECT_TRUE(f.records.records.empty());
  }
}

// Keys that were there before the install stay, empty or not; keys it made
// go once empty, whoever of two deliveries goes last.
TEST(Uninstall, RemovesOnlyTheKeysAnInstallMade) {
  InstallFixture f;
  MakeDelivery(f);
  const std::string intro = std::string(ProductRegistryPath) + "\\Intro";
  ScopedRegKey made(f.registry);
  // Creates the Intro key, empty, before any install. Being empty at the end is thus no reason to
  // remove it; what counts is who made it.
  ASSERT_EQ(f.registry.CreateKey(kHkeyLocalMachine, intro, "", 0, kKeyAllAccess, nullptr,
                                 made.receive(), nullptr),
            kRegOk);
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // This delivery writes to the Advanced key that the first install made, so the key is still in
  // use when the first uninstall runs.
  OtherDelivery second_delivery(f, "Media\r\n1.0\r\nAdvanced\r\nVM-2b\r\n002\r\n");
  Platform& second = second_delivery.platform;
  ASSERT_EQ(RunInstall(second, DeliveryOf(second)), ExitCode::kInstalled);

  EXPECT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "ModuleString"), "VM-2b");
  EXPECT_EQ(RunUninstall(second, DeliveryOf(second)), ExitCode::kInstalled);
  ScopedRegKey key(f.registry);
  EXPECT_EQ(f.registry.OpenKey(kHkeyLocalMachine, intro, 0, kKeyRead, key.receive()),
            kRegOk)
      << "there before the install";
  ScopedRegKey gone(f.registry);
  // The modules key below Intro was made by the install, so it goes even though its parent has to
  // stay.
  EXPECT_EQ(f.registry.OpenKey(kHkeyLocalMachine, ModulesKey("Intro"), 0, kKeyRead,
                               gone.receive()),
            kRegFileNotFound);
  // The first install made these keys, but they were still in use when it was removed. They can go
  // only if the second uninstall has taken over their removal.
  for (const std::string& path : {std::string(ProductRegistryPath) + "\\Advanced",
                                  std::string(kSetupRegistryPath)}) {
    ScopedRegKey k(f.registry);
    EXPECT_EQ(f.registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, k.receive()),
              kRegFileNotFound)
        << path;
  }
}

}  // namespace
