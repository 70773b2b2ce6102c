/*
 * Holds any file system behind files_ to one set of promises about copying, planning, listing,
 * inspecting, removing and reading. A test lays out real files, calls the file system under test,
 * and then compares the disk, the returned error and what an observer was told with what it
 * expects. RecordingObserver collects those reports, and KnowingObserver also answers what an
 * earlier install wrote, which lets a copy leave a file in place. The file system keeps a pointer
 * to the observer, so tests keep it alive until they register another or null. SetBounds works the
 * same way: the roots hold for the calls that follow it.
 */
#include "platform/contract/file_system_contract.h"

#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace {

TEST_P(FileSystemContract, ExistenceTests) {
  WriteFile(N("folder/file.txt"), "x");
  struct Case {
    std::string path;
    bool file, folder;
  };
  // Doubled and forward separators name the same file, and a folder may end in a separator. An
  // empty path is neither a file nor a folder, and a missing parent is a plain no.
  for (const Case& c :
       {Case{P("folder\\file.txt"), true, false},
        Case{P("folder\\\\file.txt"), true, false},
        Case{P("folder//file.txt"), true, false}, Case{P("folder"), false, true},
        Case{P("folder\\"), false, true}, Case{P("folder\\missing.txt"), false, false},
        Case{P("missing\\file.txt"), false, false}, Case{"", false, false}}) {
    EXPECT_EQ(files_->FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(files_->FolderExists(c.path), c.folder) << c.path;
  }
}

TEST_P(FileSystemContract, CreateFolderMakesOneFolder) {
  std::string err;
  EXPECT_TRUE(files_->CreateFolder(P("new"), &err)) << err;
  EXPECT_TRUE(fs::is_directory(N("new")));
  // Creating a folder that stands already is a failure, so a caller can tell making one from
  // finding one.
  EXPECT_FALSE(files_->CreateFolder(P("new"), &err));
  // The failure above may have left a text in err; cleared, a text found below must come from the
  // missing parent. That parent is not created on the way.
  err.clear();
  EXPECT_FALSE(files_->CreateFolder(P("no\\parent"), &err));
  EXPECT_FALSE(err.empty());
}

TEST_P(FileSystemContract, CopyFileCopiesAndReplacesAtomically) {
  std::string big(3 << 20, '\0');
  // The pattern makes a misplaced block visible. The 7 * i part repeats every 256 bytes, so alone
  // it would make all 4096-byte blocks alike; i / 4096 shifts each by one. Byte 0 is 0, while byte
  // 4096 is 28672 + 1, which is 1 once cut to a char. The whole repeats after 1 MiB.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 + i / 4096);
  WriteFile(N("src/big.bin"), big);
  WriteFile(N("dst/big.bin"), "old");
  std::string err;
  ASSERT_TRUE(files_->CopyFile(P("src\\big.bin"), P("dst\\big.bin"), &err)) << err;
  // Over 3 MiB are compared, so a copy that works in pieces has to get the order and the last
  // piece right as well.
  EXPECT_EQ(ReadFile(N("dst/big.bin")), big);
  EXPECT_EQ(ReadTree(N("dst")).size(), 1u);  // nothing left beside it
}

TEST_P(FileSystemContract, FailedCopyLeavesTheTargetAsItWas) {
  WriteFile(N("dst/a.txt"), "old");
  std::string err;
  EXPECT_FALSE(files_->CopyFile(P("src\\missing.txt"), P("dst\\a.txt"), &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(ReadFile(N("dst/a.txt")), "old");
  WriteFile(N("src/a.txt"), "new");
  // A single file's copy does not make the folder it goes to: without "nowhere" it fails.
  EXPECT_FALSE(files_->CopyFile(P("src\\a.txt"), P("nowhere\\a.txt"), &err));
  fs::create_directories(N("dst/folder.txt"));
  // A folder standing under the target's name is not replaced by a file.
  EXPECT_FALSE(files_->CopyFile(P("src\\a.txt"), P("dst\\folder.txt"), &err));
  // One look at the tree covers all three failures: the old text is still there, the folder is
  // still a folder, and no partial copy lies beside them.
  EXPECT_EQ(ReadTree(N("dst")), (std::map<std::string, std::string>{
                                    {"a.txt", "old"}, {"folder.txt", "<folder>"}}));
}

TEST_P(FileSystemContract, CopyFolderCopiesTheWholeTreeAndMerges) {
  WriteFile(N("src/a.txt"), "a");
  WriteFile(N("src/sub/b.txt"), "b");
  // The length is given because the text holds a NUL; built from the bare literal, the string
  // would end after the first "c".
  WriteFile(N("src/sub/deeper/c.bin"), std::string("c\0c", 3));
  fs::create_directories(N("src/empty"));
  WriteFile(N("dst/Content/a.txt"), "old a");
  WriteFile(N("dst/Content/mine.txt"), "mine");
  std::string err;
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst\\Content"), &err)) << err;
  // Merging means the source wins where both sides have a name and the target keeps the rest. So
  // the expected tree is the source's, with a.txt now "a", plus mine.txt, which the source lacks.
  // The empty folder has to arrive too.
  auto expected = ReadTree(N("src"));
  expected["mine.txt"] = "mine";
  EXPECT_EQ(ReadTree(N("dst/Content")), expected);
  // A destination that does not exist yet is created.
  ASSERT_TRUE(files_->CopyFolder(P("src\\"), P("fresh"), &err)) << err;
  // The source was given with a trailing separator here; it still means the folder's content, not
  // another level below "fresh".
  EXPECT_EQ(ReadTree(N("fresh")), ReadTree(N("src")));
  EXPECT_FALSE(files_->CopyFolder(P("missing"), P("other"), &err));
}

// A scratch name, in any case, is no delivery's to ship, nor a name that may
// be another file's short name: a copy leaves it out, fails, and leaves
// alone what stands under that name already.
TEST_P(FileSystemContract, CopyFolderLeavesOutScratchNames) {
  WriteFile(N("src/a.txt"), "a");
  WriteFile(N("src/.Module-Setup-1-0.kept"), "planted");
  WriteFile(N("src/.module-setup-2-0.removing/inner.txt"), "planted");
  WriteFile(N("src/MODULE~1.KEP"), "planted");
  WriteFile(N("dst/.Module-Setup-1-0.kept"), "kept before");
  std::string err;
  // The call fails as a whole although it goes on past the refused names: a.txt is expected at the
  // target below, so false does not mean that nothing was copied.
  EXPECT_FALSE(files_->CopyFolder(P("src"), P("dst"), &err));
  EXPECT_NE(err.find("scratch"), std::string::npos) << err;
  EXPECT_EQ(ReadTree(N("dst")),
            (std::map<std::string, std::string>{{".Module-Setup-1-0.kept", "kept before"},
                                                {"a.txt", "a"}}));
}

TEST_P(FileSystemContract, CopiesKeepTheModificationTime) {
  // A later run, or the user, tells an unchanged file by its time.
  WriteFile(N("src/a.txt"), "a");
  WriteFile(N("src/sub/b.txt"), "b");
  // 24 * 400 hours is 400 days back, far enough that a copy stamped with the present time cannot
  // match by chance.
  const auto then = fs::last_write_time(N("src/a.txt")) - std::chrono::hours(24 * 400);
  fs::last_write_time(N("src/a.txt"), then);
  fs::last_write_time(N("src/sub/b.txt"), then);
  std::string err;
  ASSERT_TRUE(files_->CopyFile(P("src\\a.txt"), P("a.txt"), &err)) << err;
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst"), &err)) << err;
  // The first name comes from CopyFile and the other two from CopyFolder, one of them a level
  // down, so both ways of copying must carry the time over.
  for (const char* copy : {"a.txt", "dst/a.txt", "dst/sub/b.txt"}) {
    EXPECT_EQ(fs::last_write_time(N(copy)), then) << copy;
  }
}

TEST_P(FileSystemContract, KindOfTellsFilesFoldersAndNothing) {
  WriteFile(N("folder/file.txt"), "x");
  EXPECT_EQ(files_->KindOf(P("folder\\file.txt")), FileKind::kFile);
  EXPECT_EQ(files_->KindOf(P("folder")), FileKind::kFolder);
  EXPECT_EQ(files_->KindOf(P("folder\\missing.txt")), FileKind::kMissing);
  EXPECT_EQ(files_->KindOf(""), FileKind::kMissing);
}

// Once bounded, nothing is read from outside the delivery and nothing is
// written outside the product folder, whatever the paths say; a folder whose
// name only begins like the root's is outside it.
TEST_P(FileSystemContract, BoundsKeepReadsAndWritesInsideTheirRoots) {
  WriteFile(N("delivery/a.txt"), "a");
  WriteFile(N("delivery/sub/b.txt"), "b");
  WriteFile(N("elsewhere/secret.txt"), "secret");
  WriteFile(N("product/keep.txt"), "keep");
  fs::create_directories(N("product2"));
  // The read root is set first and the write root is still unknown, as at a start where the
  // delivery is found before the product folder.
  files_->SetBounds(P("delivery"), "");
  std::string err;
  // Before the product is known nothing may be written at all.
  EXPECT_FALSE(files_->CopyFile(P("delivery\\a.txt"), P("product\\a.txt"), &err));
  EXPECT_FALSE(files_->CreateFolder(P("product\\New"), &err));
  EXPECT_NE(files_->OpenTextFile(P("delivery\\a.txt"), &err), nullptr) << err;

  // Both roots now end in a separator; the bounds must come out the same as without one.
  files_->SetBounds(P("delivery\\"), P("product\\"));
  EXPECT_TRUE(files_->CopyFile(P("delivery\\a.txt"), P("product\\a.txt"), &err)) << err;
  EXPECT_TRUE(files_->CopyFolder(P("delivery\\sub"), P("product\\sub"), &err)) << err;
  EXPECT_TRUE(files_->CreateFolder(P("product\\sub\\New"), &err)) << err;
  struct Case {
    std::string what, from, to;
  };
  // The beside and above cases fail only if the path is resolved before it is compared:
  // "delivery\..\elsewhere" begins with the read root's own text. "product2" begins with
  // "product", so the comparison must also stop at a whole folder name.
  for (const Case& c :
       {Case{"read outside", "elsewhere\\secret.txt", "product\\s.txt"},
        Case{"read beside", "delivery\\..\\elsewhere\\secret.txt", "product\\s.txt"},
        Case{"write outside", "delivery\\a.txt", "elsewhere\\a.txt"},
        Case{"write beside", "delivery\\a.txt", "product2\\a.txt"},
        Case{"write above", "delivery\\a.txt", "product\\..\\a.txt"}}) {
    // Cleared for each case, so that the text checked below belongs to this refusal and not to the
    // one before.
    err.clear();
    EXPECT_FALSE(files_->CopyFile(P(c.from), P(c.to), &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
    // The same case is tried as a folder copy by cutting off the last name:
    // "delivery\..\elsewhere\secret.txt" gives "delivery\..\elsewhere". The write cases give
    // "delivery", which may be read, so there the target alone is at fault.
    const std::string from_folder = c.from.substr(0, c.from.rfind('\\'));
    EXPECT_FALSE(files_->CopyFolder(P(from_folder), P(c.to), &err)) << c.what;
  }
  EXPECT_EQ(files_->OpenTextFile(P("elsewhere\\secret.txt"), &err), nullptr);
  EXPECT_FALSE(files_->CreateFolder(P("product2\\New"), &err));
  // The returned values are not enough: the folders outside must also hold what they held before,
  // with nothing added.
  EXPECT_EQ(ReadTree(N("elsewhere")),
            (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
  EXPECT_EQ(ReadTree(N("product2")), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(N("product/s.txt")));
  // This is where "product\..\a.txt" would have landed.
  EXPECT_FALSE(fs::exists(N("a.txt")));
}

// What a copy tells its observer: each file it wrote, with the digest of what
// landed, and each folder it had to make; nothing for what was there.
class RecordingObserver : public CopyObserver {
 public:
  // Keeps size and digest as one text, such as "3 ba78...", so that a test can compare a whole
  // copy as one map. The views are copied into strings because they do not own their text. A later
  // report for the same name overwrites the earlier one in files, but replaced and unchanged keep
  // what they gathered.
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view) override {
    files[std::string(relative)] = std::to_string(size) + " " + std::string(sha256);
    if (outcome == CopyOutcome::kReplaced) replaced.insert(std::string(relative));
    if (outcome == CopyOutcome::kUnchanged) unchanged.insert(std::string(relative));
  }
  // The empty name stands for the copy's own target folder.
  void FolderCreated(std::string_view relative) override {
    folders.insert(std::string(relative));
  }
  // Keyed by the path below the copy's target, with backslashes; a single file's copy uses the
  // empty name.
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::set<std::string> replaced;
  std::set<std::string> unchanged;
};

TEST_P(FileSystemContract, CopiesTellTheObserverWhatTheyWrote) {
  WriteFile(N("src/a.txt"), "abc");
  WriteFile(N("src/old/b.txt"), "");
  WriteFile(N("src/new/deeper/c.txt"), "abc");
  // Only "old" is there beforehand, so it is the one folder the copy must not report as made.
  fs::create_directories(N("dst/Content/old"));
  // Found there: the copy takes its place and says so.
  WriteFile(N("dst/Content/old/b.txt"), "the user's");
  const std::string abc =
      "3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  RecordingObserver seen;
  files_->SetCopyObserver(&seen);
  std::string err;
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst\\Content"), &err)) << err;
  EXPECT_EQ(seen.files,
            (std::map<std::string, std::string>{
                {"a.txt", abc},
                {"new\\deeper\\c.txt", abc},
                {"old\\b.txt",
                 "0 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}));
  // A parent is told as well as the folder below it, which lets an observer note each folder that
  // the copy brought into being.
  EXPECT_EQ(seen.folders, (std::set<std::string>{"new", "new\\deeper"}));
  EXPECT_EQ(seen.replaced, std::set<std::string>{"old\\b.txt"});
  // Assigning a fresh observer empties the records but keeps the object's address, so the file
  // system goes on reporting to it without being told again.
  seen = RecordingObserver();
  ASSERT_TRUE(files_->CopyFolder(P("src\\new"), P("fresh"), &err)) << err;
  // "fresh" did not exist, so the target itself is told under the empty name; "deeper" is named
  // from there, without the "new" it had in the source.
  EXPECT_EQ(seen.folders, (std::set<std::string>{"", "deeper"}));
  seen = RecordingObserver();
  ASSERT_TRUE(files_->CopyFile(P("src\\a.txt"), P("one.txt"), &err)) << err;
  EXPECT_EQ(seen.files, (std::map<std::string, std::string>{{"", abc}}));
  EXPECT_TRUE(seen.replaced.empty());
  // The same bytes again still count as replaced, because this observer claims no knowledge of
  // what stands there. Leaving a file in place needs an answer from Known.
  ASSERT_TRUE(files_->CopyFile(P("src\\a.txt"), P("one.txt"), &err)) << err;
  EXPECT_EQ(seen.replaced, std::set<std::string>{""});
  files_->SetCopyObserver(nullptr);
  // Copying has to work without an observer too.
  ASSERT_TRUE(files_->CopyFile(P("src\\a.txt"), P("two.txt"), &err)) << err;
}

// The copy of a folder whose own source is a file refuses it before it makes
// anything at its target; its plan looks at it as the copy of that file.
TEST_P(FileSystemContract, AFolderCopyOfAFileMakesNothing) {
  WriteFile(N("src/a.txt"), "abc");
  RecordingObserver seen;
  files_->SetCopyObserver(&seen);
  std::string err;
  EXPECT_FALSE(files_->CopyFolder(P("src\\a.txt"), P("dst"), &err));
  EXPECT_NE(err.find("is not a folder"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(N("dst")));
  EXPECT_TRUE(seen.folders.empty());
  EXPECT_TRUE(seen.files.empty());
  // The plan, unlike the copy, accepts a file as its source and tells of that one file. It makes
  // no target either.
  ASSERT_TRUE(files_->PlanCopy(P("src\\a.txt"), P("dst"), &err)) << err;
  EXPECT_EQ(seen.files.size(), 1u);
  EXPECT_FALSE(fs::exists(N("dst")));
  files_->SetCopyObserver(nullptr);
}

// A plan is what the copy then does, and writes nothing itself.
TEST_P(FileSystemContract, APlanTellsWhatTheCopyThenDoes) {
  WriteFile(N("src/a.txt"), "abc");
  WriteFile(N("src/old/b.txt"), "");
  WriteFile(N("src/new/deeper/c.txt"), "abcdef");
  fs::create_directories(N("src/empty"));
  fs::create_directories(N("dst/Content/old"));
  WriteFile(N("dst/Content/old/b.txt"), "the user's");
  // Adds the failures a plan foresees. The plan and the copy each report to an object of this
  // type, so their records can be compared directly.
  struct Told : RecordingObserver {
    void WouldFail(std::string_view relative, std::string_view, CopyFailure) override {
      failed.insert(std::string(relative));
    }
    // Sizes alone: a plan reads no content.
    std::map<std::string, std::string> Sizes() const {
      std::map<std::string, std::string> sizes;
      // Cuts at the first space: "3 ba78..." becomes "3", and the digest, which a plan need not
      // know, drops out of the comparison.
      for (const auto& [name, told] : files) sizes[name] = told.substr(0, told.find(' '));
      return sizes;
    }
    std::set<std::string> failed;
  } plan, copy;
  // Taken before the plans run, so that anything they write or remove shows as a difference.
  const auto before = ReadTree(N("dst"));
  files_->SetCopyObserver(&plan);
  std::string err;
  ASSERT_TRUE(files_->PlanCopy(P("src"), P("dst\\Content"), &err)) << err;
  // A source that is missing is told to the observer as a failure under the empty name, besides
  // the false and the text. It must add no file or folder to the records, or they would differ
  // from the copy's below.
  EXPECT_FALSE(files_->PlanCopy(P("missing"), P("dst\\Other"), &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(plan.failed, std::set<std::string>{""});
  // Goes to the same observer as the folder's plan; its file takes the empty name, which is the
  // {"", "3"} entry further down.
  ASSERT_TRUE(files_->PlanCopy(P("src\\a.txt"), P("dst\\one.txt"), &err)) << err;
  EXPECT_EQ(ReadTree(N("dst")), before);
  EXPECT_FALSE(fs::exists(N("dst/one.txt")));

  // The copy runs after the plans on the target they looked at. Run first, it would have created
  // the folders and files, and the plans would then tell of other work.
  files_->SetCopyObserver(&copy);
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst\\Content"), &err)) << err;
  ASSERT_TRUE(files_->CopyFile(P("src\\a.txt"), P("dst\\one.txt"), &err)) << err;
  files_->SetCopyObserver(nullptr);
  // Comparing the two with each other shows that they agree; the literal map after it shows that
  // they are not both wrong in the same way.
  EXPECT_EQ(plan.Sizes(), copy.Sizes());
  EXPECT_EQ(
      plan.Sizes(),
      (std::map<std::string, std::string>{
          {"", "3"}, {"a.txt", "3"}, {"new\\deeper\\c.txt", "6"}, {"old\\b.txt", "0"}}));
  EXPECT_EQ(plan.folders, copy.folders);
  EXPECT_EQ(plan.replaced, copy.replaced);
}

// An observer that knows what an earlier install wrote at some targets.
class KnowingObserver : public RecordingObserver {
 public:
  // Answers by the path below the copy's target. For a name it does not hold it returns false and
  // leaves content alone, and the copy then treats the file as one it knows nothing of.
  bool Known(std::string_view relative, KnownContent* content) override {
    const auto it = known.find(std::string(relative));
    if (it == known.end()) return false;
    *content = it->second;
    return true;
  }
  std::map<std::string, KnownContent> known;
};

TEST_P(FileSystemContract, ACopyLeavesInPlaceWhatHoldsTheKnownContentAlready) {
  const std::string abc_hash =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // The false lets the source differ from the known content, as a new edition does; with true,
  // such a source is refused, as the last part of this test shows.
  const KnownContent abc{3, abc_hash, false};
  // Four files, each with a different reason. "same" matches on both sides and stays. "newer" has
  // a changed source, "fixed" a changed target. "unknown" is equal on both sides but has no entry,
  // so it is copied. All contents are three bytes long, so sizes alone cannot decide any of them.
  WriteFile(N("src/same.txt"), "abc");
  WriteFile(N("src/newer.txt"), "xyz");  // a new edition of the same size
  WriteFile(N("src/fixed.txt"), "abc");
  WriteFile(N("src/unknown.txt"), "abc");
  WriteFile(N("dst/same.txt"), "abc");
  WriteFile(N("dst/newer.txt"), "abc");
  WriteFile(N("dst/fixed.txt"), "abd");  // damaged since
  WriteFile(N("dst/unknown.txt"), "abc");
  KnowingObserver seen;
  seen.known = {{"same.txt", abc}, {"newer.txt", abc}, {"fixed.txt", abc}};
  files_->SetCopyObserver(&seen);
  std::string err;
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst"), &err)) << err;
  EXPECT_EQ(seen.unchanged, std::set<std::string>{"same.txt"});
  EXPECT_EQ(seen.replaced,
            (std::set<std::string>{"fixed.txt", "newer.txt", "unknown.txt"}));
  // A file left in place is still reported with its size and digest, so a record built from these
  // reports stays complete.
  EXPECT_EQ(seen.files.at("same.txt"), "3 " + abc_hash);
  EXPECT_EQ(ReadTree(N("dst")),
            (std::map<std::string, std::string>{{"fixed.txt", "abc"},
                                                {"newer.txt", "xyz"},
                                                {"same.txt", "abc"},
                                                {"unknown.txt", "abc"}}));

  // Where the source must be what was installed, another one is not copied
  // and the target stays as it is.
  KnowingObserver strict;
  // The empty name is the one a single file's copy asks about.
  strict.known = {{"", {3, abc_hash, true}}};
  files_->SetCopyObserver(&strict);
  WriteFile(N("dst/broken.txt"), "old!");
  // newer.txt holds "xyz", of the right length 3 but with another digest, so the refusal has to
  // come from reading the content.
  EXPECT_FALSE(files_->CopyFile(P("src\\newer.txt"), P("dst\\broken.txt"), &err));
  EXPECT_NE(err.find("does not hold the bytes it must"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(N("dst/broken.txt")), "old!");
  // The right source now replaces "old!", and the same call again finds its own result in place:
  // first replaced, then unchanged.
  ASSERT_TRUE(files_->CopyFile(P("src\\same.txt"), P("dst\\broken.txt"), &err)) << err;
  EXPECT_EQ(ReadFile(N("dst/broken.txt")), "abc");
  EXPECT_EQ(strict.replaced, std::set<std::string>{""});
  ASSERT_TRUE(files_->CopyFile(P("src\\same.txt"), P("dst\\broken.txt"), &err)) << err;
  EXPECT_EQ(strict.unchanged, std::set<std::string>{""});
  files_->SetCopyObserver(nullptr);
}

// Waits until the file system's clock has moved on since the files in
// |folder| were last written: a change made after that shows in a file's
// times, however quickly it follows.
void WaitForTheClockToMoveOn(const fs::path& folder) {
  // The first file marks the present time and the second is rewritten until its time is later.
  // Both lie in the folder itself, so the clock measured is that of its own file system. Equal
  // times must go on looping: within one tick of that clock, two writes cannot be told apart.
  WriteFile(folder / "clock-1", "");
  const auto then = fs::last_write_time(folder / "clock-1");
  do {
    WriteFile(folder / "clock-2", "");
  } while (fs::last_write_time(folder / "clock-2") <= then);
  // The marker files must go, because callers compare the folder's whole tree afterwards.
  fs::remove(folder / "clock-1");
  fs::remove(folder / "clock-2");
}

// Writes |text| over the file |path| and sets its write time back to what
// it was, as a tool that hides its change would.
void ChangeQuietly(const fs::path& path, const std::string& text) {
  // Read before the write, which gives the file a new time, and set back after it. With a text of
  // the same length, both size and write time then look untouched.
  const auto time = fs::last_write_time(path);
  WriteFile(path, text);
  fs::last_write_time(path, time);
}

TEST_P(FileSystemContract, AKnownFileChangedSinceItsStampsIsCopiedAgain) {
  const std::string abc_hash =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::vector<std::string> names = {"same.txt", "target-changed.txt",
                                          "source-changed.txt", "trusted.txt"};
  for (const std::string& name : names) WriteFile(N("src/" + name), "abc");
  // Keeps the stamp that the copy hands over with each file, which the second run gives back as
  // part of what is known. The base class is called first, so the outcomes are recorded as usual.
  struct Stamping : KnowingObserver {
    void FileCopied(std::string_view relative, std::uint64_t size,
                    std::string_view sha256, CopyOutcome outcome,
                    std::string_view given) override {
      KnowingObserver::FileCopied(relative, size, sha256, outcome, given);
      stamps[std::string(relative)] = std::string(given);
    }
    std::map<std::string, std::string> stamps;
  } first;
  files_->SetCopyObserver(&first);
  std::string err;
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst"), &err)) << err;
  // Without the wait, a change could fall into the same tick as the copy, and the stamps would
  // rightly look unchanged.
  WaitForTheClockToMoveOn(N("dst"));

  // One change at the target and one at the source, both three bytes for three, so neither size
  // nor write time gives them away.
  ChangeQuietly(N("dst/target-changed.txt"), "abd");
  ChangeQuietly(N("src/source-changed.txt"), "xyz");
  Stamping again;
  for (const std::string& name : names) {
    again.known[name] = {3, abc_hash, false, first.stamps[name]};
  }
  // Known by another digest: read, it would be copied again. A layer that
  // stamps takes it as in place, unread, while both files look as stamped.
  again.known["trusted.txt"].sha256 = std::string(64, '0');
  files_->SetCopyObserver(&again);
  ASSERT_TRUE(files_->CopyFolder(P("src"), P("dst"), &err)) << err;
  files_->SetCopyObserver(nullptr);

  // A layer may hand over no stamps at all; the test then expects plain reading. Stamps decide
  // only if the layer gives them and the parameter says it trusts them.
  const bool keeps = !first.stamps["trusted.txt"].empty();
  const bool stamps = GetParam().trusts_stamps && keeps;
  // trusted.txt shows which way was taken. Its files are untouched but its known digest is wrong:
  // by stamps it stays in place, by reading it does not match and is copied.
  EXPECT_EQ(again.unchanged, stamps ? (std::set<std::string>{"same.txt", "trusted.txt"})
                                    : (std::set<std::string>{"same.txt"}));
  EXPECT_EQ(again.replaced,
            stamps ? (std::set<std::string>{"source-changed.txt", "target-changed.txt"})
                   : (std::set<std::string>{"source-changed.txt", "target-changed.txt",
                                            "trusted.txt"}));
  // The content ends up the same on both ways: the changed source arrives as "xyz" and the damaged
  // target is "abc" again.
  EXPECT_EQ(ReadTree(N("dst")),
            (std::map<std::string, std::string>{{"same.txt", "abc"},
                                                {"source-changed.txt", "xyz"},
                                                {"target-changed.txt", "abc"},
                                                {"trusted.txt", "abc"}}));
  // What is found in place, or copied, is stamped anew.
  for (const std::string& name : names) {
    EXPECT_EQ(again.stamps[name].empty(), !keeps) << name;
  }
  if (keeps) {
    // The file was written anew, so its old stamp no longer describes it; handing that one back
    // would make the next run copy it once more.
    EXPECT_NE(again.stamps["target-changed.txt"], first.stamps["target-changed.txt"]);
  }
}

TEST_P(FileSystemContract, MediaOfAFolderOnTheTestDisk) {
  WriteFile(N("d/a.txt"), "a");
  // 99 is a value no answer is expected to give, so the check below shows that the call set it.
  unsigned workers = 99;
  EXPECT_EQ(files_->MediaOf(P("d"), &workers), "local disk");
  EXPECT_NE(workers, 99u);
}

TEST_P(FileSystemContract, ListFolderGivesNamesKindsAndSizes) {
  WriteFile(N("d/b.txt"), "12345");
  WriteFile(N("d/a/inner.txt"), "x");
  WriteFile(N("d/c.txt"), "");
  std::vector<FolderEntry> entries;
  std::string err;
  ASSERT_TRUE(files_->ListFolder(P("d"), &entries, &err)) << err;
  // Three entries, not four: inner.txt lies a level down and is not listed. The names come sorted,
  // although b.txt was made before the folder "a".
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(entries[0].kind, FileKind::kFolder);
  EXPECT_EQ(entries[1].name, "b.txt");
  EXPECT_EQ(entries[1].kind, FileKind::kFile);
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[2].name, "c.txt");
  EXPECT_TRUE(entries[2].inside);
  // A missing folder and a file in a folder's place are both failures, not empty lists.
  EXPECT_FALSE(files_->ListFolder(P("missing"), &entries, &err));
  EXPECT_FALSE(files_->ListFolder(P("d\\b.txt"), &entries, &err));
  // Bounded, only the delivery may be listed, and what lies below the
  // product folder.
  files_->SetBounds(P("d"), "");
  EXPECT_TRUE(files_->ListFolder(P("d\\a"), &entries, &err)) << err;
  WriteFile(N("elsewhere/x.txt"), "x");
  EXPECT_FALSE(files_->ListFolder(P("elsewhere"), &entries, &err));
  WriteFile(N("product/sub/y.txt"), "y");
  files_->SetBounds(P("d"), P("product"));
  ASSERT_TRUE(files_->ListFolder(P("product\\sub"), &entries, &err)) << err;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "y.txt");
  // Asked once more because the write root has opened a second place to list; the rest must stay
  // closed.
  EXPECT_FALSE(files_->ListFolder(P("elsewhere"), &entries, &err));
}

// Removal and inspection reach only below the write root.
TEST_P(FileSystemContract, InspectAndRemoveStayBelowTheWriteRoot) {
  WriteFile(N("product/sub/a.txt"), "abc");
  WriteFile(N("product/empty/.keep"), "");
  WriteFile(N("elsewhere/a.txt"), "abc");
  files_->SetBounds(P("delivery"), P("product"));
  std::string err;
  FileFacts facts;
  // The second argument is the size the caller expects. The digest is worked out when it agrees,
  // here 3 for "abc", which spares reading a file that cannot match.
  ASSERT_TRUE(files_->Inspect(P("product\\sub\\a.txt"), 3, &facts, &err)) << err;
  EXPECT_EQ(facts.kind, FileKind::kFile);
  EXPECT_EQ(facts.size, 3u);
  EXPECT_EQ(facts.sha256,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // What this process made is its own account's.
  EXPECT_EQ(facts.owner, files_->OwnAccount());
  EXPECT_FALSE(facts.owner.empty());
  // Of another size: not read at all.
  ASSERT_TRUE(files_->Inspect(P("product\\sub\\a.txt"), 4, &facts, &err)) << err;
  EXPECT_EQ(facts.size, 3u);
  EXPECT_EQ(facts.sha256, "");
  ASSERT_TRUE(files_->Inspect(P("product\\sub"), 0, &facts, &err)) << err;
  EXPECT_EQ(facts.kind, FileKind::kFolder);
  EXPECT_EQ(facts.owner, files_->OwnAccount());
  // Inspect returns false for a missing path but still sets the kind, so a caller can tell "not
  // there" from "could not look". A missing parent folder counts as missing too.
  EXPECT_FALSE(files_->Inspect(P("product\\missing.txt"), 0, &facts, &err));
  EXPECT_EQ(facts.kind, FileKind::kMissing);
  EXPECT_FALSE(files_->Inspect(P("product\\gone\\a.txt"), 0, &facts, &err));
  EXPECT_EQ(facts.kind, FileKind::kMissing);
  EXPECT_FALSE(files_->Inspect(P("elsewhere\\a.txt"), 3, &facts, &err));
  EXPECT_FALSE(files_->RemoveFile(P("elsewhere\\a.txt"), &err));
  // The path begins below the write root and leaves it again, so it must be resolved before it is
  // judged.
  EXPECT_FALSE(files_->RemoveFile(P("product\\..\\elsewhere\\a.txt"), &err));
  EXPECT_FALSE(files_->RemoveFolder(P("elsewhere"), &err));
  // A folder that still holds something stays.
  EXPECT_FALSE(files_->RemoveFolder(P("product\\sub"), &err));
  // The file has to go before its folder, which was refused just above while it still held
  // something.
  ASSERT_TRUE(files_->RemoveFile(P("product\\sub\\a.txt"), &err)) << err;
  EXPECT_FALSE(files_->RemoveFile(P("product\\sub\\a.txt"), &err));
  ASSERT_TRUE(files_->RemoveFolder(P("product\\sub"), &err)) << err;
  EXPECT_FALSE(fs::exists(N("product/sub")));
  EXPECT_EQ(ReadFile(N("elsewhere/a.txt")), "abc");
}

struct LinesCase {
  std::string text;
  std::vector<std::string> lines;
};

TEST_P(FileSystemContract, TextStreamReadsLines) {
  // A line end closes a line and does not open another: "a\r\n" is one line, "a\r\n\r\n" is "a"
  // and an empty one. In "a\r\r\nb" the first CR ends "a" and the CR LF ends an empty line. Blanks
  // and NUL bytes belong to the line.
  for (const LinesCase& c :
       {LinesCase{"", {}}, LinesCase{"a", {"a"}}, LinesCase{"a\r\n", {"a"}},
        LinesCase{"a\r\n\r\n", {"a", ""}},
        LinesCase{"a\nb\rc\r\nd", {"a", "b", "c", "d"}}, LinesCase{"\r\n", {""}},
        LinesCase{" x \t\r\n", {" x \t"}}, LinesCase{"a\r\r\nb", {"a", "", "b"}},
        LinesCase{std::string("n\0ul\r\n", 6), {std::string("n\0ul", 4)}}}) {
    WriteFile(N("t.txt"), c.text);
    std::string err;
    auto stream = files_->OpenTextFile(P("t.txt"), &err);
    ASSERT_NE(stream, nullptr) << err;
    std::vector<std::string> lines;
    std::string line;
    // The end is asked for before each read, because a read at the end fails, as the check after
    // the loop shows; an empty text gives no line at all.
    while (!stream->AtEndOfStream()) {
      ASSERT_TRUE(stream->ReadLine(&line, &err)) << err;
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text);
    EXPECT_FALSE(stream->ReadLine(&line, &err));
    EXPECT_TRUE(stream->Close(&err));
  }
  std::string err;
  EXPECT_EQ(files_->OpenTextFile(P("missing.txt"), &err), nullptr);
  EXPECT_FALSE(err.empty());
}

TEST_P(FileSystemContract, ReadFileStartGivesTheBytesAsTheyAreInsideTheReadRoot) {
  // The literal is in two pieces because a hex escape takes all the hex digits after it: joined,
  // "\x80" would swallow the "e" of "end". The length 12 keeps the NUL in the middle.
  const std::string bytes(
      "RIFF\r\n\0\r\x80"
      "end",
      12);
  WriteFile(N("delivery/clip.avi"), bytes);
  WriteFile(N("elsewhere/secret.txt"), "secret");
  files_->SetBounds(P("delivery"), "");
  std::string read, err;
  // Asking for 64 bytes of a file of 12 succeeds and gives the 12; the count is an upper limit.
  ASSERT_TRUE(files_->ReadFileStart(P("delivery\\clip.avi"), 64, &read, &err)) << err;
  EXPECT_EQ(read, bytes);
  ASSERT_TRUE(files_->ReadFileStart(P("delivery\\clip.avi"), 5, &read, &err)) << err;
  // Five bytes end between CR and LF: the cut falls at the count, with no regard for line ends.
  EXPECT_EQ(read, "RIFF\r");
  for (const char* refused :
       {"delivery\\missing.avi", "delivery", "elsewhere\\secret.txt",
        "delivery\\..\\elsewhere\\secret.txt"}) {
    err.clear();
    EXPECT_FALSE(files_->ReadFileStart(P(refused), 64, &read, &err)) << refused;
    EXPECT_FALSE(err.empty()) << refused;
  }
}

// One folder under two spellings is one folder; two folders are two.
TEST_P(FileSystemContract, FoldersAreKnownByWhatTheyAreNotHowTheyAreSpelt) {
  fs::create_directories(N("product/sub"));
  fs::create_directories(N("other"));
  std::string err;
  FolderIdentity a, b, c;
  ASSERT_TRUE(files_->IdentifyFolder(P("product"), &a, &err)) << err;
  // Goes down into "sub" and back up, with a separator at the end, and must still give the
  // identity of "product".
  ASSERT_TRUE(files_->IdentifyFolder(P("product\\sub\\..\\"), &b, &err)) << err;
  ASSERT_TRUE(files_->IdentifyFolder(P("other"), &c, &err)) << err;
  EXPECT_EQ(a.id, b.id);
  EXPECT_NE(a.id, c.id);
  EXPECT_FALSE(a.id.empty());
  EXPECT_NE(a.path.find("product"), std::string::npos) << a.path;
  // Another case names the same folder only where the file system folds case, so this part depends
  // on what it says of itself.
  if (files_->FoldsCase()) {
    FolderIdentity upper;
    ASSERT_TRUE(files_->IdentifyFolder(P("PRODUCT"), &upper, &err)) << err;
    EXPECT_EQ(upper.id, a.id);
  }
  WriteFile(N("file.txt"), "x");
  EXPECT_FALSE(files_->IdentifyFolder(P("file.txt"), &a, &err));
  EXPECT_FALSE(files_->IdentifyFolder(P("missing"), &a, &err));
}

// A removal checks the very file it removes; what is not as expected stays.
TEST_P(FileSystemContract, RemoveFileIfUnchangedRemovesOnlyWhatWasInstalled) {
  WriteFile(N("product/a.txt"), "abc");
  WriteFile(N("elsewhere/a.txt"), "abc");
  files_->SetBounds(P("delivery"), P("product"));
  const std::string abc =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string own = files_->OwnAccount();
  std::string err;
  FileFacts facts;
  // Each row is wrong in one fact and right in the others, so no check can be covered for by
  // another.
  const struct {
    const char* what;
    FileFacts expected;
  } refused[] = {
      {"other bytes", ExpectedFile(own, 3, std::string(64, '0'))},
      {"another size", ExpectedFile(own, 4, abc)},
      {"another owner", ExpectedFile(own + "1", 3, abc)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(
        files_->RemoveFileIfUnchanged(P("product\\a.txt"), c.expected, &facts, &err));
    // A refusal still reports what was found: the size is 3 even where 4 was expected, which lets
    // the caller say how the file differs.
    EXPECT_EQ(facts.kind, FileKind::kFile);
    EXPECT_EQ(facts.size, 3u);
    EXPECT_EQ(ReadFile(N("product/a.txt")), "abc");
  }
  // All expected facts are right here, so the place alone is the reason for the refusal.
  EXPECT_FALSE(files_->RemoveFileIfUnchanged(P("elsewhere\\a.txt"),
                                             ExpectedFile(own, 3, abc), &facts, &err));
  EXPECT_EQ(ReadFile(N("elsewhere/a.txt")), "abc");
  ASSERT_TRUE(files_->RemoveFileIfUnchanged(P("product\\a.txt"),
                                            ExpectedFile(own, 3, abc), &facts, &err))
      << err;
  EXPECT_FALSE(fs::exists(N("product/a.txt")));
  // Once removed, the file is reported as missing and the call fails; a second removal does not
  // pass for a success.
  EXPECT_FALSE(files_->RemoveFileIfUnchanged(P("product\\a.txt"),
                                             ExpectedFile(own, 3, abc), &facts, &err));
  EXPECT_EQ(facts.kind, FileKind::kMissing);
  // Nothing of the removals is left once the file system goes.
  files_.reset();
  EXPECT_EQ(ReadTree(N("product")), (std::map<std::string, std::string>{}));
}

}  // namespace
