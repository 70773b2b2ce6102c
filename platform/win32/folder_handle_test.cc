// Files made and renamed within a folder held open, and the read root's files
// listed once, on the real Windows (or Wine) file system.
#include "platform/win32/folder_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/win32/folder_listing.h"
#include "platform/win32/read_root_files.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_text.h"
#include "tests/test_support.h"

namespace {

std::wstring Wide(const fs::path& path) { return WinPath(path.string()); }

TEST(FolderHandle, MakesANewFileAndRenamesItOverTheTarget) {
  TempDir dir;
  WriteFile(dir / "target.txt", "old");
  ScopedHandle folder(OpenFolderToFill(Wide(dir.path())));
  ASSERT_TRUE(folder.valid()) << GetLastError();

  // Asked, the rename tells whether it took the place of a file.
  for (const wchar_t* target : {L"target.txt", L"fresh.txt"}) {
    // The first round's rename took new.part away, so the second round can make it again; were the
    // name still there, the call would fail.
    ScopedHandle file(CreateNewFileIn(folder.get(), L"new.part", FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(file.valid()) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
    bool replaced = false;
    ASSERT_TRUE(RenameInto(file.get(), folder.get(), target, &replaced))
        << GetLastError();
    // For target.txt the first, non-replacing rename collides, which sets |replaced|, and a second
    // one replaces the file. For fresh.txt the first rename succeeds and |replaced| stays false.
    EXPECT_EQ(replaced, std::wstring(target) == L"target.txt");
  }
  EXPECT_EQ(ReadFile(dir / "target.txt"), "new");
  EXPECT_EQ(ReadFile(dir / "fresh.txt"), "new");
  EXPECT_FALSE(fs::exists(dir / "new.part"));
}

TEST(FolderHandle, NeverOpensAnExistingEntry) {
  TempDir dir;
  WriteFile(dir / "taken.part", "kept");
  fs::create_directory(dir / "folder.part");
  ScopedHandle folder(OpenFolderToFill(Wide(dir.path())));
  ASSERT_TRUE(folder.valid());
  for (const wchar_t* name : {L"taken.part", L"folder.part"}) {
    // Cleared so that the code checked below can only come from this round's call.
    SetLastError(0);
    ScopedHandle file(CreateNewFileIn(folder.get(), name, FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(file.valid()) << name;
    // The collision reaches CreateNewFileIn as ERROR_ALREADY_EXISTS, which it turns into
    // ERROR_FILE_EXISTS, for a folder of that name as for a file.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS)) << name;
  }
  EXPECT_EQ(ReadFile(dir / "taken.part"), "kept");
}

TEST(FolderHandle, RefusesAFileForAFolder) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  // CreateFileW opens a plain file here as well, so this refusal rests on the attribute check
  // after it; the missing name below already fails at the open.
  EXPECT_EQ(OpenFolderToFill(Wide(dir / "plain")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenFolderToFill(Wide(dir / "missing")), INVALID_HANDLE_VALUE);
}

TEST(FolderHandle, MakesAFolderOrOpensTheOneThereAndRefusesAFile) {
  TempDir dir;
  fs::create_directory(dir / "There");
  WriteFile(dir / "plain", "x");
  ScopedHandle parent(OpenFolderToFill(Wide(dir.path())));
  ASSERT_TRUE(parent.valid());
  struct Case {
    const wchar_t* name;
    bool opens, made;
  };
  // A folder there in another spelling is the one there, as to every other
  // program; a file there is never opened.
  int probes = 0;
  for (const Case& c : {Case{L"new", true, true}, Case{L"There", true, false},
                        Case{L"THERE", true, false}, Case{L"plain", false, false}}) {
    // Starts as the opposite of what is expected, so a successful call that forgot to set it would
    // fail the check below.
    bool made = !c.made;
    ScopedHandle folder(MakeFolderToFill(parent.get(), c.name, &made));
    ASSERT_EQ(folder.valid(), c.opens) << c.name << ": " << GetLastError();
    if (!c.opens) {
      // FILE_DIRECTORY_FILE makes the open fail on a plain file. |made| is left untouched then, so
      // it is not checked.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY)) << c.name;
      continue;
    }
    EXPECT_EQ(made, c.made) << c.name;
    // What it opened takes new files.
    ScopedHandle file(CreateNewFileIn(folder.get(), L"probe" + std::to_wstring(++probes),
                                      FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(file.valid()) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "new"));
  EXPECT_TRUE(fs::exists(dir / "new" / "probe1"));
  EXPECT_TRUE(fs::exists(dir / "There" / "probe2"));
  // THERE led to the same folder as There, so the third probe lies beside the second rather than
  // in a new folder.
  EXPECT_TRUE(fs::exists(dir / "There" / "probe3"));
  EXPECT_EQ(ReadFile(dir / "plain"), "x");
}

TEST(FolderListing, GivesEveryEntryOnceAcrossManyReads) {
  TempDir dir;
  // Long names, so that the entries take several of the listing's reads.
  std::map<std::wstring, int> seen;
  // The names run from 101 to 103 characters, about 144,000 bytes in UTF-16 for all 700.
  for (int i = 0; i < 700; ++i) {
    const std::string name = std::string(100, 'n') + std::to_string(i);
    WriteFile(dir / name, "");
    // Counts start at zero, so at the end a missed entry shows as 0 and a repeated one as 2 or
    // more.
    seen[std::wstring(name.begin(), name.end())] = 0;
  }
  fs::create_directory(dir / "sub");
  seen[L"sub"] = 0;
  // The listing passes on the folder's own entry and its parent's, so code that walks it has to
  // expect both.
  seen[L"."] = 0;
  seen[L".."] = 0;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  const ScopedHandle folder(
      CreateFileW(Wide(dir.path()).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(folder.valid());
  FolderListing listing(folder.get());
  while (const FILE_ID_BOTH_DIR_INFO* entry = listing.Next()) {
    const std::wstring name(FolderListing::NameOf(*entry));
    ASSERT_TRUE(seen.count(name)) << Narrow(name);
    ++seen[name];
    EXPECT_EQ(name == L"sub" || name == L"." || name == L"..",
              (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        << Narrow(name);
  }
  // A null entry ends the loop, so this check keeps a listing that broke off from passing for a
  // complete one.
  EXPECT_FALSE(listing.failed());
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << Narrow(name);
}

TEST(ReadRootFiles, AnswersForFilesDirectlyInTheFolderIgnoringCase) {
  TempDir dir;
  WriteFile(dir / "About Safety.txt", "a");
  fs::create_directory(dir / "Media");
  ReadRootFiles files;
  files.Reset(Wide(dir.path()));
  const std::wstring root = Wide(dir.path());
  struct Case {
    std::wstring name;
    // Three answers: true and false are definite, while nullopt means the listing cannot settle
    // the question.
    std::optional<bool> answer;
  };
  for (const Case& c : std::initializer_list<Case>{
           {L"\\About Safety.txt", true},
           {L"\\ABOUT SAFETY.TXT", true},
           {L"\\About Other.txt", false},
           {L"\\Media", false},                // a folder is no file
           {L"\\Media\\a.txt", std::nullopt},  // not directly in the folder
           {L"\\ABOUTS~1.TXT", std::nullopt},  // could be a short name
       }) {
    EXPECT_EQ(files.HasFile(root + c.name), c.answer) << Narrow(c.name);
  }
  // A path outside the folder gets no answer, rather than a false that would claim the file is
  // missing.
  EXPECT_EQ(files.HasFile(Wide(dir.path().parent_path() / "x.txt")), std::nullopt);
  // An empty path drops the folder: a name answered with true above now gets no answer.
  files.Reset(L"");
  EXPECT_EQ(files.HasFile(root + L"\\About Safety.txt"), std::nullopt);
}

TEST(ReadRootFiles, LetsAWindowAnswerWhileListing) {
  TempDir dir;
  for (int i = 0; i < 40; ++i)
    WriteFile(dir / ("About " + std::to_string(i) + ".txt"), "a");
  ReadRootFiles files;
  const std::wstring root = Wide(dir.path());
  files.Reset(root);
  int calls = 0;
  std::optional<bool> asked_meanwhile;
  // What runs between names may look for a file itself, as a window
  // procedure might: it is answered, not kept waiting on the listing.
  const std::optional<bool> answer = files.HasFile(root + L"\\About 7.txt", [&] {
    // Only the first call asks, and it passes no callback of its own, so the nesting stops at one
    // level. About 8.txt differs from the file the outer call wants, so the inner call must find
    // its own answer.
    if (++calls == 1) asked_meanwhile = files.HasFile(root + L"\\About 8.txt");
  });
  EXPECT_EQ(answer, true);
  EXPECT_EQ(asked_meanwhile, true);
  // At least one call for each of the 40 files shows that the listing ran on past About 7.txt. The
  // bound is a minimum because entries other than these files may count too.
  EXPECT_GE(calls, 40);
  // The files are numbered 0 to 39, so 40 is the first name that is not there.
  EXPECT_EQ(files.HasFile(root + L"\\About 40.txt"), false);
}

TEST(FolderHandle, OpensAFileToReadByItsNameInAnyCaseButNoFolder) {
  TempDir dir;
  WriteFile(dir / "About Safety.txt", "about");
  fs::create_directory(dir / "Media");
  const ScopedHandle folder(OpenFolderToFill(Wide(dir.path())));
  ASSERT_TRUE(folder.valid());
  // The spelling differs from the one on disk; OpenFileToRead looks names up without regard to
  // case, unlike CreateNewFileIn, which takes them as spelt.
  const ScopedHandle file(OpenFileToRead(folder.get(), L"ABOUT SAFETY.txt"));
  ASSERT_TRUE(file.valid()) << GetLastError();
  char text[16] = {};
  DWORD read = 0;
  // The leading :: picks the Windows call over the one-argument helper of the same name used in
  // the tests above. The buffer is not relied on to end the text: |read| gives its length, 5 here.
  ASSERT_TRUE(::ReadFile(file.get(), text, sizeof text, &read, nullptr));
  EXPECT_EQ(std::string(text, read), "about");
  // FILE_NON_DIRECTORY_FILE turns the folder away, and FILE_OPEN makes nothing, so the missing
  // name below fails too.
  EXPECT_FALSE(ScopedHandle(OpenFileToRead(folder.get(), L"Media")).valid());
  EXPECT_FALSE(ScopedHandle(OpenFileToRead(folder.get(), L"missing")).valid());
}

}  // namespace
