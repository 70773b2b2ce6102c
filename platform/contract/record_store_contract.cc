#include "platform/contract/record_store_contract.h"

#include "tests/test_support.h"

namespace {

// The ids differ only after the dash, and kFirst sorts before kSecond because '0' comes before
// 'f'. The check on Ids() relies on that order.
constexpr char kFirst[] = "VelmoricCourses-0123456789abcdef";
constexpr char kSecond[] = "VelmoricCourses-fedcba9876543210";

// Member order matters: the paths are built from |dir|, so it comes first, and |store| comes last
// so that it is destroyed before the folder it works in.
struct StoreWorld {
  TempDir dir;
  fs::path root = dir / "store" / "records";
  fs::path program = dir / "program.exe";
  fs::path delivery = dir / "delivery";
  std::unique_ptr<RecordStore> store;

  explicit StoreWorld(const RecordStoreFactory& factory) {
    WriteFile(program, "the program");
    WriteFile(delivery / "info.txt", "Media\r\n1.0\r\n");
    // Something else of the vendor's, which stays.
    WriteFile(dir / "store" / "settings.ini", "vendor");
    store = factory.make(root.string(), program.string(), delivery.string());
  }
  std::string manifest() const { return (delivery / "info.txt").string(); }
};

TEST_P(RecordStoreContract, SavedRecordsReadBackListAndGoWithTheirCopies) {
  StoreWorld w(GetParam());
  std::string err, text;
  bool missing = false;
  EXPECT_TRUE(w.store->Ids().empty());
  // A record that was never saved is a failed Load with |missing| set, which lets a caller tell it
  // from a record that could not be read.
  EXPECT_FALSE(w.store->Load(kFirst, &text, &missing, &err));
  EXPECT_TRUE(missing);

  // Saved in reverse order, and kFirst twice: Ids() must come back sorted rather than in order of
  // saving, and a second Save replaces the text without listing the id again.
  ASSERT_TRUE(w.store->Save(kSecond, "second\n", w.manifest(), &err)) << err;
  ASSERT_TRUE(w.store->Save(kFirst, "first\n", w.manifest(), &err)) << err;
  ASSERT_TRUE(w.store->Save(kFirst, "first, again\n", w.manifest(), &err)) << err;
  EXPECT_EQ(w.store->Ids(), (std::vector<std::string>{kFirst, kSecond}));
  ASSERT_TRUE(w.store->Load(kFirst, &text, &missing, &err)) << err;
  EXPECT_EQ(text, "first, again\n");
  // The copies that the uninstall runs from sit beside the record.
  const auto tree = ReadTree(w.root / kFirst);
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_TRUE(tree.count("info.txt") && tree.at("info.txt") == "Media\r\n1.0\r\n");
  std::size_t programs = 0;
  // The program's copy is found by its content, since its file name is the layer's choice. Each
  // match adds 1.
  for (const auto& [name, content] : tree) programs += content == "the program";
  EXPECT_EQ(programs, 1u);
  const std::string command = w.store->Command(kFirst, EntryCommand::kQuietUninstall);
  EXPECT_NE(command.find(kFirst), std::string::npos);
  EXPECT_NE(command.find("uninstall"), std::string::npos);
  EXPECT_NE(command.find("quiet"), std::string::npos);
  const std::string loud = w.store->Command(kFirst, EntryCommand::kUninstall);
  EXPECT_NE(loud.find("uninstall"), std::string::npos);
  // The whole command is searched, including any path in it, so a layer whose paths contain
  // "quiet" would fail here.
  EXPECT_EQ(loud.find("quiet"), std::string::npos);
  const std::string repair = w.store->Command(kFirst, EntryCommand::kRepair);
  EXPECT_NE(repair.find(kFirst), std::string::npos);
  EXPECT_NE(repair.find("repair"), std::string::npos);
  EXPECT_EQ(repair.find("uninstall"), std::string::npos);

  ASSERT_TRUE(w.store->Remove(kFirst, &err)) << err;
  EXPECT_FALSE(w.store->Load(kFirst, &text, &missing, &err));
  EXPECT_TRUE(missing);
  EXPECT_EQ(w.store->Ids(), std::vector<std::string>{kSecond});
  EXPECT_FALSE(fs::exists(w.root / kFirst));
  ASSERT_TRUE(w.store->Remove(kSecond, &err)) << err;
  EXPECT_FALSE(fs::exists(w.root)) << "the store's folder goes with its last record";
  EXPECT_EQ(ReadFile(w.dir / "store" / "settings.ini"), "vendor");
}

// A journal a killed process left is taken up by the run that settles it:
// the line the killed one did not finish goes, and what is added follows
// the last whole line.
TEST_P(RecordStoreContract, AJournalLeftBehindIsTakenUpAfterItsLastWholeLine) {
  StoreWorld w(GetParam());
  std::string err, text;
  {
    std::unique_ptr<RecordStore> killed =
        GetParam().make(w.root.string(), w.program.string(), w.delivery.string());
    ASSERT_TRUE(killed->StartJournal("start\nrun\n", &err)) << err;
    ASSERT_TRUE(killed->AddToJournal("name a\nname b, unfini", false, &err)) << err;
  }
  ASSERT_TRUE(w.store->LoadJournal(&text, &err)) << err;
  ASSERT_EQ(text, "start\nrun\nname a\nname b, unfini");
  ASSERT_TRUE(w.store->ResumeJournal(text.rfind('\n') + 1, &err)) << err;
  ASSERT_TRUE(w.store->AddToJournal("settler t\n", true, &err)) << err;
  ASSERT_TRUE(w.store->LoadJournal(&text, &err)) << err;
  EXPECT_EQ(text, "start\nrun\nname a\nsettler t\n");
  ASSERT_TRUE(w.store->EndJournal(&err)) << err;
  EXPECT_FALSE(w.store->LoadJournal(&text, &err));
  EXPECT_TRUE(err.empty()) << err;
}

TEST_P(RecordStoreContract, IdsThatNameAnotherFolderAreRefused) {
  StoreWorld w(GetParam());
  std::string err, text;
  fs::create_directories(w.root);
  // Seen from the root, ".." names this file's folder, so an id that was followed there could
  // touch it.
  WriteFile(w.dir / "store" / "record.txt", "outside");
  for (const std::string id :
       {"..", "../records", "..\\records", "a/b", "", ".", "C:x"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(w.store->Save(id, "x", w.manifest(), &err));
    // |missing| is optional: a store must accept null for it.
    EXPECT_FALSE(w.store->Load(id, &text, nullptr, &err));
    EXPECT_FALSE(w.store->Remove(id, &err));
  }
  EXPECT_EQ(ReadFile(w.dir / "store" / "record.txt"), "outside");
  // A refused Save must not leave a half-made record in the root either.
  EXPECT_EQ(ReadTree(w.root).size(), 0u);
}

// What a damaged store may hold under a record's name: both layers list the
// same entries, and a record that is no folder fails to load rather than
// passing for a missing one, so that no run takes it for a record that is
// gone.
TEST_P(RecordStoreContract, IdsListWhatStandsUnderARecordsNameButAnEmptiedFolder) {
  StoreWorld w(GetParam());
  std::string err, text;
  ASSERT_TRUE(w.store->Save(kFirst, "first\n", w.manifest(), &err)) << err;
  WriteFile(w.root / kSecond, "a file where a record's folder belongs");
  // What a run killed while it removed a record leaves: no record.
  fs::create_directories(w.root / "VelmoricCourses-00000000deadbeef");
  // No name an id can have.
  WriteFile(w.root / "Velmoric Courses" / "record.txt", "not a record");
  WriteFile(w.root / "notes.txt", "not a record");
  EXPECT_EQ(w.store->Ids(), (std::vector<std::string>{kFirst, kSecond}));
  bool missing = true;
  EXPECT_FALSE(w.store->Load(kSecond, &text, &missing, &err));
  EXPECT_FALSE(missing);
}

// One run at a time: a second store on the same folder (another process's)
// finds the lock held until the first lets go, and the last record's removal
// still leaves no folder behind.
TEST_P(RecordStoreContract, TheRunLockIsHeldByOneStoreAtATime) {
  StoreWorld w(GetParam());
  std::unique_ptr<RecordStore> other =
      GetParam().make(w.root.string(), w.program.string(), w.delivery.string());
  std::string err;
  ASSERT_EQ(w.store->TryLock(&err), LockState::kHeld) << err;
  // Taking the lock twice does not count up: the single Unlock below is enough for |other| to get
  // it.
  EXPECT_EQ(w.store->TryLock(&err), LockState::kHeld) << "held already";
  EXPECT_EQ(other->TryLock(&err), LockState::kBusy);
  ASSERT_TRUE(w.store->Save(kFirst, "first\n", w.manifest(), &err)) << err;
  w.store->Unlock();
  ASSERT_EQ(other->TryLock(&err), LockState::kHeld) << err;
  EXPECT_EQ(w.store->TryLock(&err), LockState::kBusy);
  // |other| removes a record that it did not save itself, so a store must work from what is on
  // disk and not from its own memory of saves.
  ASSERT_TRUE(other->Remove(kFirst, &err)) << err;
  other->Unlock();
  EXPECT_FALSE(fs::exists(w.root)) << "the store's folder goes with its last record";
  EXPECT_EQ(ReadFile(w.dir / "store" / "settings.ini"), "vendor");
  // And the lock can be taken again from nothing.
  ASSERT_EQ(w.store->TryLock(&err), LockState::kHeld) << err;
  EXPECT_EQ(other->TryLock(&err), LockState::kBusy);
  w.store->Unlock();
  // No record was saved this time, so letting go of the lock must itself clear away whatever
  // folder taking it made.
  EXPECT_FALSE(fs::exists(w.root));
}

}  // namespace
