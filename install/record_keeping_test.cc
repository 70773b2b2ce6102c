// A reinstall and an update of a delivery over its earlier install.
#include "install/record_keeping.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "record/run_journal.h"
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>

#include "record/install_record.h"
#include "startup/install_run.h"
#include "startup/uninstall_run.h"
#include "tests/test_support.h"

namespace {

constexpr char kManifest[] = "Media\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n";

// The file's identity on the disk: a copy lands as a new file, one left in
// place keeps it.
std::string Identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.string().c_str(), &st) != 0) return "";
  return std::to_string(st.st_ino);
}

// The tree below |root| without the folders a run sets removed files aside
// in, which go when its file system does.
std::map<std::string, std::string> Tree(const fs::path& root) {
  auto tree = ReadTree(root);
  std::erase_if(
      tree, [](const auto& entry) { return entry.first.starts_with(".module-setup-"); });
  return tree;
}

InstallRecord Stored(InstallFixture& f) {
  InstallRecord record;
  std::string err;
  EXPECT_TRUE(ParseRecord(f.records.records.at(RecordId({"VM-1"})), &record, &err))
      << err;
  return record;
}

TEST(Reinstall, LeavesInPlaceWhatStillHoldsWhatTheDeliveryShips) {
  InstallFixture f;
  f.Manifest(kManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/damaged.txt", "good");
  f.Delivery("Media/edition.txt", "first");
  f.Delivery("Media/gone.txt", "gone");
  f.Delivery("About Intro.txt", "about");
  fs::create_directories(f.delivery / "Media" / "empty");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const fs::path media = f.product / "Media";
  const std::string a = Identity(media / "a.txt");
  const std::string about = Identity(f.product / "About" / "About Intro.txt");
  WriteFile(media / "damaged.txt", "bad!");  // the same size
  f.Delivery("Media/edition.txt", "other");  // a new edition, the same size
  fs::remove(media / "gone.txt");
  const InstallRecord before = Stored(f);

  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(Identity(media / "a.txt"), a);
  EXPECT_EQ(Identity(f.product / "About" / "About Intro.txt"), about);
  // An empty folder the delivery ships stays too.
  EXPECT_EQ(Tree(media), (std::map<std::string, std::string>{{"a.txt", "a"},
                                                             {"damaged.txt", "good"},
                                                             {"edition.txt", "other"},
                                                             {"empty", "<folder>"},
                                                             {"gone.txt", "gone"}}));
  EXPECT_TRUE(f.run_log.Has("4 files, 14 bytes in"));
  EXPECT_TRUE(f.run_log.Has("(1 of them already in place)"));
  // The record is the one a first install would keep.
  InstallRecord after = Stored(f);
  EXPECT_EQ(after.files.size(), before.files.size());
  for (const RecordedFile& file : after.files) EXPECT_FALSE(file.found) << file.path;

  // What was left in place is taken off by an uninstall like anything else.
  ASSERT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_FALSE(fs::exists(media));
}

// The copy threads finish files in any order; the record lists them in one,
// so that a reinstall of an unchanged delivery stores the text that is there.
TEST(Reinstall, TheRecordDoesNotDependOnTheOrderFilesWereCopiedIn) {
  InstallFixture f;
  const std::vector<RecordedFile> files = {
      {"Media\\b.txt", 1, std::string(64, 'b')},
      {"Media\\a.txt", 1, std::string(64, 'a')},
      {"Media\\Sub\\c.txt", 2, std::string(64, 'c')},
      {"Media\\a.txt", 1, std::string(64, 'a'), true},
  };
  std::string first;
  // The first turn makes the uninstall entry's keys, which the later ones
  // find there: those are compared.
  for (int turn = 0; turn <= static_cast<int>(files.size()); ++turn) {
    InstallState state;
    state.ModuleStrings = {"VM-1"};
    state.ModuleNames = {"Intro"};
    state.ProductFolder = f.product_text();
    // Each turn the files come in another order.
    for (std::size_t i = 0; i < files.size(); ++i)
      state.Record.files.push_back(files[(i + turn) % files.size()]);
    RunJournal journal(f.records);
    OthersRead others(f.recording, state.Record);
    KeepInstallRecord(state, f.recording, journal, DeliveryOf(f.recording), others);
    ASSERT_TRUE(state.FailedItems.empty()) << state.FailedItems.front();
    std::string text = f.records.records.at(RecordId({"VM-1"}));
    // The date is the day's, which may turn meanwhile.
    const std::size_t date = text.find("\ndate\t");
    ASSERT_NE(date, std::string::npos);
    text.erase(date, text.find('\n', date + 1) - date);
    if (turn == 1) first = text;
    if (turn >= 1) {
      EXPECT_EQ(text, first) << "turn " << turn;
    }
  }
}

// A new edition of a delivery: changed files replaced, new ones added, and
// the files the new edition no longer ships taken off, unless changed since
// or held by another delivery; a file that was there before the install
// comes back.
TEST(Update, TakesOffWhatTheNewEditionNoLongerShips) {
  InstallFixture f;
  f.Manifest("Media,Extras\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/kept.txt", "kept");
  f.Delivery("Media/changed.txt", "first edition");
  f.Delivery("Media/dropped.txt", "dropped");
  f.Delivery("Media/edited.txt", "the author's");
  f.Delivery("Media/shared.txt", "shared");
  f.Delivery("Media/old/deep.txt", "deep");
  f.Delivery("Extras/x.txt", "x");
  f.Delivery("Trademark Intro_1.txm", "tm");
  WriteFile(f.product / "Media" / "before.txt", "there before");
  f.Delivery("Media/before.txt", "ours");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  // Another delivery holds one of the files too.
  const fs::path other = f.dir / "other";
  WriteFile(other / "info.txt", "Media\r\n1.0\r\nOther\r\nVM-9\r\n009\r\n");
  WriteFile(other / "Media" / "shared.txt", "shared");
  FakeWindow window(other.string(), &f.log);
  Platform other_platform{f.files, f.registry, window, f.run_log, f.records};
  ASSERT_EQ(RunInstall(other_platform, DeliveryOf(other_platform)), ExitCode::kInstalled);
  WriteFile(f.product / "Media" / "edited.txt", "the teacher's");

  // The second edition.
  f.Manifest(kManifest);
  for (const char* gone : {"Media/dropped.txt", "Media/edited.txt", "Media/shared.txt",
                           "Media/before.txt", "Trademark Intro_1.txm"}) {
    fs::remove(f.delivery / gone);
  }
  fs::remove_all(f.delivery / "Media" / "old");
  f.Delivery("Media/changed.txt", "second edition");
  f.Delivery("Media/new.txt", "new");

  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(Tree(f.product / "Media"),
            (std::map<std::string, std::string>{{"before.txt", "there before"},
                                                {"changed.txt", "second edition"},
                                                {"edited.txt", "the teacher's"},
                                                {"kept.txt", "kept"},
                                                {"new.txt", "new"},
                                                {"shared.txt", "shared"}}));
  EXPECT_FALSE(fs::exists(f.product / "Extras"));
  EXPECT_FALSE(fs::exists(f.product / "About" / "Trademark Intro_1.txm"));
  EXPECT_TRUE(fs::exists(f.product / "About"));
  EXPECT_TRUE(fs::exists(f.product / "Glossary"));
  EXPECT_TRUE(
      f.run_log.Has("file \"Media\\edited.txt\" (no longer shipped): kept, changed "
                    "since the install"));
  std::vector<std::string> paths;
  for (const RecordedFile& file : Stored(f).files) paths.push_back(file.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Media\\changed.txt", "Media\\kept.txt",
                                             "Media\\new.txt"}));
  EXPECT_EQ(f.records.records.size(), 2u);

  // The other delivery still has its file; this one leaves the rest as
  // it found it.
  ASSERT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(Tree(f.product / "Media"),
            (std::map<std::string, std::string>{{"before.txt", "there before"},
                                                {"edited.txt", "the teacher's"},
                                                {"shared.txt", "shared"}}));
}

// A file this delivery installed over what stood there, which another
// delivery then installed too with the same bytes: an update that drops it
// leaves the other delivery's file as it is, and what stood there first
// still comes back once neither delivery holds the file.
TEST(Update, LeavesAFileAnotherDeliveryInstalledOverItAsItIs) {
  InstallFixture f;
  f.Manifest(kManifest);
  f.Delivery("Media/shared.txt", "shared");
  f.Delivery("Media/stays.txt", "stays");
  WriteFile(f.product / "Media" / "shared.txt", "the product's own");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  OtherDelivery other(f, "Media\r\n1.0\r\nOther\r\nVM-9\r\n009\r\n",
                      {{"shared.txt", "shared"}});
  Platform& other_platform = other.platform;
  ASSERT_EQ(RunInstall(other_platform, DeliveryOf(other_platform)), ExitCode::kInstalled);

  fs::remove(f.delivery / "Media" / "shared.txt");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(ReadFile(f.product / "Media" / "shared.txt"), "shared");

  ASSERT_EQ(RunUninstall(other_platform, DeliveryOf(other_platform)),
            ExitCode::kInstalled);
  ASSERT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(Tree(f.product / "Media"),
            (std::map<std::string, std::string>{{"shared.txt", "the product's own"}}));
  EXPECT_TRUE(f.records.records.empty());
}

// One file that deliveries install over each other, over a user's file:
// whichever of them lets it go, by an update that no longer ships it or by
// its uninstall, each delivery still installed keeps its bytes, and the
// user's file comes back once none holds it, whatever order the store lists
// the deliveries in.
TEST(Update, AFileSeveralDeliveriesInstalledOverAUsersKeepsEachOnesBytes) {
  struct Step {
    char who;           // 'A' (the fixture's delivery), 'B' or 'C'
    const char* bytes;  // installs the file with these; "drop": A's update
                        // no longer ships it; "uninstall"
    const char* then;   // the file's bytes after the step
  };
  const struct {
    const char* what;
    const char* b_code;  // the deliveries' course codes, which set the
    const char* c_code;  // store's order
    std::vector<Step> steps;
  } cases[] = {
      {"the holder of the same bytes keeps an older copy of its own",
       "VM-9",
       "VM-8",
       {{'B', "b", "b"},
        {'A', "s", "s"},
        {'B', "s", "s"},
        {'A', "drop", "s"},
        {'B', "uninstall", "the user's"},
        {'A', "uninstall", "the user's"}}},
      {"the same, A uninstalled",
       "VM-9",
       "VM-8",
       {{'B', "b", "b"},
        {'A', "s", "s"},
        {'B', "s", "s"},
        {'A', "uninstall", "s"},
        {'B', "uninstall", "the user's"}}},
      {"a holder of the same bytes and one above it, listed first",
       "VM-9",
       "VM-8",
       {{'A', "a", "a"},
        {'B', "a", "a"},
        {'C', "c", "c"},
        {'A', "drop", "c"},
        {'C', "uninstall", "a"},
        {'B', "uninstall", "the user's"},
        {'A', "uninstall", "the user's"}}},
      {"a holder of the same bytes and one above it, listed last",
       "VM-8",
       "VM-9",
       {{'A', "a", "a"},
        {'B', "a", "a"},
        {'C', "c", "c"},
        {'A', "drop", "c"},
        {'C', "uninstall", "a"},
        {'B', "uninstall", "the user's"},
        {'A', "uninstall", "the user's"}}},
      {"the same, A uninstalled",
       "VM-8",
       "VM-9",
       {{'A', "a", "a"},
        {'B', "a", "a"},
        {'C', "c", "c"},
        {'A', "uninstall", "c"},
        {'C', "uninstall", "a"},
        {'B', "uninstall", "the user's"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallFixture f;
    f.Manifest(kManifest);
    f.Delivery("Media/stays.txt", "stays");
    const fs::path file = f.product / "Media" / "shared.txt";
    WriteFile(file, "the user's");
    OtherDelivery b(f, std::string("Media\r\n1.0\r\nB\r\n") + c.b_code + "\r\n009\r\n",
                    {}, "b");
    OtherDelivery cc(f, std::string("Media\r\n1.0\r\nC\r\n") + c.c_code + "\r\n008\r\n",
                     {}, "c");
    for (const Step& step : c.steps) {
      const std::string where = std::string(1, step.who) + " " + step.bytes;
      Platform& platform = step.who == 'A'   ? f.recording
                           : step.who == 'B' ? b.platform
                                             : cc.platform;
      const fs::path delivery = step.who == 'A'   ? f.delivery
                                : step.who == 'B' ? b.path
                                                  : cc.path;
      const std::string bytes = step.bytes;
      if (bytes == "uninstall") {
        ASSERT_EQ(RunUninstall(platform, DeliveryOf(platform)), ExitCode::kInstalled)
            << where;
      } else {
        if (bytes == "drop") {
          fs::remove(delivery / "Media" / "shared.txt");
        } else {
          WriteFile(delivery / "Media" / "shared.txt", bytes);
        }
        ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled)
            << where;
      }
      EXPECT_EQ(ReadFile(file), step.then) << where;
    }
  }
}

// A listed content folder the new edition ships empty stays, as a fresh
// install of that edition makes it; the files in it go, and the uninstall
// takes the folder off too.
TEST(Update, KeepsAListedContentFolderThatIsNowEmpty) {
  InstallFixture f;
  f.Manifest("Media,Extras\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Extras/sub/x.txt", "x");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove_all(f.delivery / "Extras" / "sub");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_TRUE(fs::is_directory(f.product / "Extras"));
  EXPECT_FALSE(fs::exists(f.product / "Extras" / "sub"));
  const InstallRecord stored = Stored(f);
  EXPECT_NE(std::find(stored.folders.begin(), stored.folders.end(), "Extras"),
            stored.folders.end());
  ASSERT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_FALSE(fs::exists(f.product / "Extras"));
}

// A course the new edition renames (its module string kept) loses what the
// earlier install registered for it under the old name: a value of its own
// goes, one that held something before gets that back, and a key the
// install made goes once empty.
TEST(Update, TakesOffTheRegistryEntriesOfACourseNoLongerListed) {
  InstallFixture f;
  const auto has_key = [&](const std::string& path) {
    ScopedRegKey key(f.registry);
    return f.registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) ==
           kRegOk;
  };
  // Somebody set Advanced's RepNum before any install.
  SetString(f.registry, ModulesKey("Advanced"), "RepNum", "000");
  f.Manifest(kTwoCourseManifest);
  f.Delivery("Media/a.txt", "a");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  ASSERT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "RepNum"), "002");

  f.Manifest(
      "Media\r\n1.0\r\nIntroduction\r\nVM-1\r\n001\r\nAdvanced 2\r\nVM-2\r\n003\r\n");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_FALSE(has_key(ModulesKey("Intro")));
  EXPECT_FALSE(has_key(std::string(ProductRegistryPath) + "\\Intro"));
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Introduction"), "ModuleString"), "VM-1");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced 2"), "RepNum"), "003");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "RepNum"), "000");
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "ModuleString"), std::nullopt);
  EXPECT_TRUE(
      f.run_log.Has("key SOFTWARE\\Quendrel\\Velmoric 1.0\\Intro (course no "
                    "longer listed): removed"));
  InstallRecord record;
  std::string err;
  ASSERT_TRUE(
      ParseRecord(f.records.records.at(RecordId({"VM-1", "VM-2"})), &record, &err))
      << err;
  for (const RecordedValue& v : record.values) {
    EXPECT_EQ(v.key.find("\\Intro\\"), std::string::npos) << v.key;
    EXPECT_NE(v.key, ModulesKey("Advanced"));
  }

  // The uninstall then leaves the registry as it was before the first install.
  ASSERT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_FALSE(has_key(std::string(ProductRegistryPath) + "\\Introduction"));
  EXPECT_FALSE(has_key(std::string(ProductRegistryPath) + "\\Advanced 2"));
  EXPECT_EQ(ReadString(f.registry, ModulesKey("Advanced"), "RepNum"), "000");
}

// A name that is a file in one edition and a folder in the next, or the
// reverse: the earlier edition's own item makes way; a user's stays, named.
TEST(Update, AFileBecomesAFolderAndAFolderAFile) {
  InstallFixture f;
  f.Manifest(kManifest);
  f.Delivery("Media/kind", "a file");
  f.Delivery("Media/dir/x.txt", "x");
  f.Delivery("Media/dir/sub/y.txt", "y");
  f.Delivery("Media/edited", "a file");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  WriteFile(f.product / "Media" / "edited", "the teacher's");

  for (const char* gone : {"Media/kind", "Media/dir", "Media/edited"}) {
    fs::remove_all(f.delivery / gone);
  }
  f.Delivery("Media/kind/inner.txt", "inner");
  f.Delivery("Media/dir", "now a file");
  f.Delivery("Media/edited/inner.txt", "inner");
  EXPECT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)),
            ExitCode::kInstalledWithFailures);
  EXPECT_EQ(Tree(f.product / "Media"),
            (std::map<std::string, std::string>{{"dir", "now a file"},
                                                {"edited", "the teacher's"},
                                                {"kind", "<folder>"},
                                                {"kind/inner.txt", "inner"}}));
  EXPECT_TRUE(f.run_log.Has(
      "file \"Media\\kind\": taken off, this edition ships a folder there"));
  EXPECT_TRUE(
      f.run_log.Has("folder \"Media\\dir\": taken off, this edition ships a file there"))
      << testing::PrintToString(f.run_log.lines);

  // Once the teacher's file is out of the way, the next run finishes the job.
  fs::remove(f.product / "Media" / "edited");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  std::vector<std::string> paths;
  for (const RecordedFile& file : Stored(f).files) paths.push_back(file.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Media\\dir", "Media\\edited\\inner.txt",
                                             "Media\\kind\\inner.txt"}));
  ASSERT_EQ(RunUninstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_FALSE(fs::exists(f.product / "Media"));
}

// A record store that counts how often each record is read.
class CountingStore : public MemoryRecordStore {
 public:
  bool Load(std::string_view id, std::string* text, bool* missing,
            std::string* err) override {
    ++loads[std::string(id)];
    return MemoryRecordStore::Load(id, text, missing, err);
  }
  std::map<std::string, int> loads;
};

// Tens of thousands of files are taken apart in each record: an update that
// moves an earlier item out of its way reads another delivery's record once,
// for the way and for the record alike.
TEST(Update, ReadsAnotherDeliverysRecordOnce) {
  InstallFixture f;
  CountingStore store;
  Platform platform{f.files, f.registry, f.window, f.run_log, store};
  f.Manifest(kManifest);
  f.Delivery("Media/kind", "a file");
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  const fs::path other_folder = f.dir / "other";
  WriteFile(other_folder / "info.txt", "Media\r\n1.0\r\nOther\r\nVM-9\r\n009\r\n");
  WriteFile(other_folder / "Media" / "theirs.txt", "theirs");
  FakeWindow other_window(other_folder.string(), &f.log);
  Platform other{f.files, f.registry, other_window, f.run_log, store};
  ASSERT_EQ(RunInstall(other, DeliveryOf(other)), ExitCode::kInstalled);

  fs::remove(f.delivery / "Media" / "kind");
  f.Delivery("Media/kind/inner.txt", "inner");
  store.loads.clear();
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  EXPECT_TRUE(f.run_log.Has(
      "file \"Media\\kind\": taken off, this edition ships a folder there"));
  EXPECT_EQ(store.loads[RecordId({"VM-9"})], 1);
}

// A record store whose journal takes |lines| additions, then refuses more.
class FailingJournalStore : public MemoryRecordStore {
 public:
  bool StartJournal(std::string_view text, std::string*) override {
    journal = text;
    return true;
  }
  bool AddToJournal(std::string_view text, bool, std::string* err) override {
    if (taken >= lines) {
      *err = "No space left on device";
      return false;
    }
    ++taken;
    journal += text;
    return true;
  }
  bool LoadJournal(std::string* text, std::string* err) override {
    err->clear();
    if (journal.empty()) return false;
    *text = journal;
    return true;
  }
  bool EndJournal(std::string*) override {
    journal.clear();
    return true;
  }
  std::string journal;
  int lines = 1 << 30;
  int taken = 0;
};

// Once the journal cannot be written, nothing more is: what was written
// is all named, so the next run undoes it whole, and an uninstall after that
// leaves the machine as it was.
TEST(Journal, NothingIsWrittenOnceItCannotBeWrittenDown) {
  InstallFixture f;
  f.Manifest("Media,Extras\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/sub/b.txt", "b");
  f.Delivery("Extras/x.txt", "x");
  f.Delivery("About Intro.txt", "about");
  const auto before = Tree(f.product);
  const auto values = ReadString(f.registry, ModulesKey("Intro"), "RepNum");
  for (const int lines : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(lines);
    FailingJournalStore store;
    store.lines = lines;
    Platform platform{f.files, f.registry, f.window, f.run_log, store};
    EXPECT_EQ(RunInstall(platform, DeliveryOf(platform)),
              ExitCode::kInstalledWithFailures);
    EXPECT_TRUE(store.records.empty());
    EXPECT_FALSE(fs::exists(f.product / "Extras" / "x.txt"));
    EXPECT_FALSE(fs::exists(f.product / "About" / "About Intro.txt"));
    EXPECT_EQ(ReadString(f.registry, ModulesKey("Intro"), "RepNum"), values);

    store.lines = 1 << 30;
    EXPECT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
    EXPECT_EQ(ReadFile(f.product / "Extras" / "x.txt"), "x");
    EXPECT_EQ(RunUninstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
    EXPECT_EQ(Tree(f.product), before);
  }
}

// A folder the delivery reaches through a link is a folder: an unchanged
// re-install leaves what is in it as it is, and nothing is moved aside.
TEST(Reinstall, LeavesAFolderReachedThroughALinkInPlace) {
  InstallFixture f;
  f.Manifest(kManifest);
  f.Delivery("Shared/inner.txt", "inner");
  fs::create_directories(f.delivery / "Media");
  std::error_code ec;
  fs::create_directory_symlink(f.delivery / "Shared", f.delivery / "Media" / "sub", ec);
  if (ec) GTEST_SKIP() << "no links can be made here: " << ec.message();
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  const std::string before = Identity(f.product / "Media" / "sub" / "inner.txt");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_EQ(Identity(f.product / "Media" / "sub" / "inner.txt"), before);
  EXPECT_FALSE(f.run_log.Has("taken off, this edition ships"));
}

// The journal refuses more lines: nothing of the earlier edition is moved
// out of the new one's way, since an undo could not bring it back.
TEST(Journal, NothingMakesWayOnceItCannotBeWrittenDown) {
  InstallFixture f;
  f.Manifest(kManifest);
  f.Delivery("Media/kind", "a file");
  FailingJournalStore store;
  Platform platform{f.files, f.registry, f.window, f.run_log, store};
  ASSERT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalled);
  fs::remove(f.delivery / "Media" / "kind");
  f.Delivery("Media/kind/inner.txt", "inner");
  store.lines = store.taken + 1;  // the content folder's own line, then no more
  EXPECT_EQ(RunInstall(platform, DeliveryOf(platform)), ExitCode::kInstalledWithFailures);
  EXPECT_EQ(Tree(f.product / "Media"),
            (std::map<std::string, std::string>{{"kind", "a file"}}));
}

// An install that did not copy everything cannot tell what the delivery
// dropped, nor can one that cannot read another delivery's record tell what
// that one holds: nothing is taken off.
TEST(Update, TakesOffNothingWhenItCannotTellWhatWasDropped) {
  const std::vector<std::pair<std::string, std::function<void(InstallFixture&)>>> cases =
      {
          {"a content folder listed but not on the disc",
           [](InstallFixture& f) { fs::remove_all(f.delivery / "Extras"); }},
          {"another delivery's record cut short",
           [](InstallFixture& f) {
             fs::remove_all(f.delivery / "Extras" / "x.txt");
             f.records.records[RecordId({"VM-9"})] =
                 "module-setup install record 2\nid\t";
           }},
      };
  for (const auto& [what, scene] : cases) {
    SCOPED_TRACE(what);
    InstallFixture f;
    f.Manifest("Media,Extras\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
    f.Delivery("Media/a.txt", "a");
    f.Delivery("Extras/x.txt", "x");
    ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
    scene(f);

    RunInstall(f.recording, DeliveryOf(f.recording));
    EXPECT_EQ(ReadFile(f.product / "Extras" / "x.txt"), "x");
    EXPECT_EQ(Stored(f).files.size(), 2u);
    EXPECT_TRUE(f.run_log.Has("no longer ships are kept"));
  }
}

// Of two other records that cannot be read, the update and the uninstall
// name the same one: the first in the store.
TEST(Update, NamesTheFirstRecordThatCannotBeReadAsTheUninstallDoes) {
  InstallFixture f;
  f.Manifest("Media,Extras\r\n1.0\r\nIntro\r\nVM-1\r\n001\r\n");
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Extras/x.txt", "x");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove_all(f.delivery / "Extras" / "x.txt");
  std::vector<std::string> cut = {RecordId({"VM-8"}), RecordId({"VM-9"})};
  std::sort(cut.begin(), cut.end());
  for (const std::string& id : cut) {
    f.records.records[id] = "module-setup install record 2\nid\t";
  }
  const auto names = [&](const std::string& id) {
    return f.run_log.Has("install record " + id + " (");
  };

  RunInstall(f.recording, DeliveryOf(f.recording));
  EXPECT_TRUE(f.run_log.Has("no longer ships are kept"));
  EXPECT_TRUE(names(cut[0]));
  EXPECT_FALSE(names(cut[1]));
  f.run_log.lines.clear();
  RunUninstall(f.recording, DeliveryOf(f.recording));
  EXPECT_TRUE(names(cut[0]));
  EXPECT_FALSE(names(cut[1]));
}

#ifndef _WIN32
TEST(Update, KeepsAFolderOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  InstallFixture f;
  f.Manifest(kManifest);
  f.Delivery("Media/a.txt", "a");
  f.Delivery("Media/gone/g.txt", "g");
  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  fs::remove(f.product / "Media" / "gone" / "g.txt");
  ASSERT_EQ(::chown((f.product / "Media" / "gone").c_str(), 4242, 4242), 0);
  fs::remove_all(f.delivery / "Media" / "gone");

  ASSERT_EQ(RunInstall(f.recording, DeliveryOf(f.recording)), ExitCode::kInstalled);
  EXPECT_TRUE(fs::exists(f.product / "Media" / "gone"));
  EXPECT_TRUE(
      f.run_log.Has("folder \"Media\\gone\" (no longer shipped): kept, it belongs "
                    "to another account (4242)"));
}
#endif

}  // namespace
