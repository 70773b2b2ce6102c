#include "platform/portable/disk_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/portable/scoped_fd.h"
#include "tests/test_support.h"

namespace {

TEST(NativePath, BackslashesAndDoubledSeparators) {
  EXPECT_EQ(NativePath("/p/Velmoric/\\Glossary"), "/p/Velmoric/Glossary");
  EXPECT_EQ(NativePath("/d\\info.txt"), "/d/info.txt");
  EXPECT_EQ(NativePath("/p//a\\\\b/"), "/p/a/b");
  EXPECT_EQ(NativePath("rel\\x"), "rel/x");
  EXPECT_EQ(NativePath("/"), "/");
  EXPECT_EQ(NativePath(""), "");
}

TEST(CopyFolder, FolderLinkedIntoItselfIsCopiedOnce) {
  TempDir dir;
  WriteFile(dir / "src" / "a.txt", "a");
  fs::create_directory_symlink(dir / "src", dir / "src" / "loop");
  DiskFileSystem files;
  std::string err;
  ASSERT_TRUE(files.CopyFolder((dir / "src").string(), (dir / "dst").string(), &err))
      << err;
  EXPECT_EQ(ReadFile(dir / "dst" / "a.txt"), "a");
  // The link leads back to a folder being copied: it is not followed again.
  EXPECT_FALSE(fs::exists(dir / "dst" / "loop" / "loop"));
}

TEST(CopyFolder, GoesOnPastAFailingFileAndNamesIt) {
  TempDir dir;
  WriteFile(dir / "src" / "a.txt", "a");
  WriteFile(dir / "src" / "b" / "c.txt", "c");
  WriteFile(dir / "src" / "z.txt", "z");
  WriteFile(dir / "dst" / "b", "a file where a folder goes");
  DiskFileSystem files;
  std::string err;
  EXPECT_FALSE(files.CopyFolder((dir / "src").string(), (dir / "dst").string(), &err));
  EXPECT_NE(err.find("dst/b"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(dir / "dst" / "a.txt"), "a");
  EXPECT_EQ(ReadFile(dir / "dst" / "z.txt"), "z");
}

// A file 128 folders below the copy's source is copied; one a folder deeper
// is not, and the copy names it.
TEST(CopyFolder, GoesAtMost128FoldersDeep) {
  TempDir dir;
  fs::path deepest = dir / "src";
  for (int level = 1; level <= 129; ++level) {
    deepest /= "d";
    if (level == 128) WriteFile(deepest / "at128.txt", "128");
  }
  WriteFile(deepest / "at129.txt", "129");
  DiskFileSystem files;
  std::string err;
  EXPECT_FALSE(files.CopyFolder((dir / "src").string(), (dir / "dst").string(), &err));
  EXPECT_NE(err.find("too deep"), std::string::npos) << err;
  std::string at128 = "dst";
  for (int level = 1; level <= 128; ++level) at128 += "/d";
  EXPECT_EQ(ReadFile(dir / (at128 + "/at128.txt")), "128");
  EXPECT_FALSE(fs::exists(dir / (at128 + "/d/at129.txt")));
}

// The portable program makes the tree Windows would: a name Windows cannot
// give a file is not copied, and the copy fails naming it ("\" also joins
// the installer's names, so a name holding one would be recorded, and
// later removed, as another path). A plan of the copy tells each one.
TEST(CopyFolder, NamesWindowsCannotMakeAreNotCopied) {
  const std::vector<std::string> refused = {
      "Q&A: Part 1.pdf", "What now?.txt",     "a*b.txt", "Icon\r", "draft.",
      "aux.txt",         "con.html",          "a\\b",    "<x>",    "pipe|",
      "q\"uote",         "Part 2 /inside.txt"};
  TempDir dir;
  for (const std::string& name : refused) WriteFile(dir / "src" / name, "x");
  WriteFile(dir / "src" / "c.txt", "c");
  WriteFile(dir / "src" / "Part 2" / "d.txt", "d");

  struct Plan : CopyObserver {
    std::set<std::string> files, failed;
    void FileCopied(std::string_view relative, std::uint64_t, std::string_view,
                    CopyOutcome, std::string_view) override {
      files.emplace(relative);
    }
    void FolderCreated(std::string_view) override {}
    void WouldFail(std::string_view relative, std::string_view, CopyFailure) override {
      failed.emplace(relative);
    }
  } plan;
  DiskFileSystem files;
  files.SetCopyObserver(&plan);
  std::string err;
  EXPECT_FALSE(files.PlanCopy((dir / "src").string(), (dir / "dst").string(), &err));
  EXPECT_FALSE(fs::exists(dir / "dst"));
  files.SetCopyObserver(nullptr);
  EXPECT_EQ(plan.files, (std::set<std::string>{"c.txt", "Part 2\\d.txt"}));
  EXPECT_EQ(plan.failed.size(), refused.size());

  EXPECT_FALSE(files.CopyFolder((dir / "src").string(), (dir / "dst").string(), &err));
  EXPECT_NE(err.find("Windows"), std::string::npos) << err;
  EXPECT_EQ(ReadTree(dir / "dst"),
            (std::map<std::string, std::string>{
                {"c.txt", "c"}, {"Part 2", "<folder>"}, {"Part 2/d.txt", "d"}}));
}

// A run killed between setting a file aside and removing it: the next run
// puts it back, checks it like any other, and leaves no folder of its own.
// A killed run's scratch names carry its token: clearing them for that
// token puts back what it set aside and removes its temporary copies, and
// leaves names that only look alike (another run's, or a delivery's own).
TEST(ClearScratch, PutsBackWhatAKilledRunSetAsideAndNothingElse) {
  TempDir dir;
  const fs::path media = dir / "product" / "Media";
  WriteFile(media / ".module-setup-77-00ff-0.removing" / "a.txt", "abc");
  WriteFile(media / ".module-setup-77-00ff-3.part", "half");
  WriteFile(media / ".module-setup-78-00ff-0.part", "a look-alike");
  WriteFile(media / ".module-setup-77-00ff0-1.removing" / "c.txt", "another run");
  DiskFileSystem files;
  files.SetBounds((dir / "delivery").string(), (dir / "product").string());
  files.ClearScratch(media.string(), "77-00ff");
  EXPECT_EQ(ReadTree(media),
            (std::map<std::string, std::string>{
                {".module-setup-77-00ff0-1.removing", "<folder>"},
                {".module-setup-77-00ff0-1.removing/c.txt", "another run"},
                {".module-setup-78-00ff-0.part", "a look-alike"},
                {"a.txt", "abc"}}));
}

// Removal sets the file aside in a folder named by the run's token, which
// goes with the folder it is in.
TEST(RemoveFileIfUnchanged, SetsAsideUnderTheRunsToken) {
  TempDir dir;
  WriteFile(dir / "product" / "Media" / "b.txt", "abc");
  DiskFileSystem files;
  files.SetBounds((dir / "delivery").string(), (dir / "product").string());
  const FileFacts abc =
      ExpectedFile(files.OwnAccount(), 3,
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  FileFacts facts;
  std::string err;
  ASSERT_TRUE(files.RemoveFileIfUnchanged((dir / "product" / "Media" / "b.txt").string(),
                                          abc, &facts, &err))
      << err;
  EXPECT_EQ(ReadTree(dir / "product" / "Media"),
            (std::map<std::string, std::string>{
                {".module-setup-" + files.ScratchToken() + "-0.removing", "<folder>"}}));
  ASSERT_TRUE(files.RemoveFolder((dir / "product" / "Media").string(), &err)) << err;
}

}  // namespace
