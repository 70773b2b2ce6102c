// The copy helper: a second process that copies part of a folder, and what
// the program does around it.
#include "platform/win32/copy_helper.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_text.h"
#include "tests/test_support.h"

namespace {

class Seen : public CopyObserver {
 public:
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  bool was_there) override {
    ++reports[std::string(relative)];
    files[std::string(relative)] = std::to_string(size) + " " + std::string(sha256);
    if (was_there) replaced.insert(std::string(relative));
  }
  void FolderCreated(std::string_view) override {}
  std::map<std::string, int> reports;
  std::map<std::string, std::string> files;
  std::set<std::string> replaced;
};

std::string Digest(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return std::to_string(bytes.size()) + " " + hash.HexDigest();
}

// |count| files over a few folders; what the observer should hear of them.
std::map<std::string, std::string> MakeTree(const fs::path& root, int count) {
  std::map<std::string, std::string> expected;
  for (int i = 0; i < count; ++i) {
    const std::string rel =
        "d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".txt";
    const std::string content(static_cast<std::size_t>(i * 37 % 5000), 'a' + i % 26);
    WriteFile(root / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".txt"),
              content);
    expected[rel] = Digest(content);
  }
  return expected;
}

// Names of folders that a helper of this process made, in the user's
// temporary folder or the system's.
std::set<std::wstring> HelperFolders() {
  wchar_t temp[MAX_PATH + 1], windows[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  const UINT w = GetWindowsDirectoryW(windows, MAX_PATH + 1);
  const std::wstring stem =
      L"module-setup-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  std::set<std::wstring> found;
  for (const std::wstring& parent :
       {std::wstring(temp, n), std::wstring(windows, w) + L"\\Temp\\"}) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((parent + stem + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) continue;
    do found.insert(parent + entry.cFileName);
    while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  return found;
}

// Every file lands whole, is reported once with the digest of what landed,
// no temporary file is left, and the helper's own folder goes with it.
TEST(CopyHelper, CopiesPartOfAFolderBesideTheProgram) {
  TempDir dir;
  const auto expected = MakeTree(dir / "src", 600);
  Seen seen;
  {
    Win32FileSystem files;
    // Started on another thread as the walk goes on; taken on here at the
    // latest.
    files.SetHelperAfter(1);
    files.SetCopyObserver(&seen);
    std::string err;
    ASSERT_TRUE(files.CopyFolder(dir.path().string() + "\\src",
                                 dir.path().string() + "\\dst", &err))
        << err;
    files.StartHelper();
    ASSERT_TRUE(files.HelperRunning()) << files.HelperFailure();
    EXPECT_EQ(HelperFolders().size(), 1u);
    // A second folder copy uses the same helper.
    ASSERT_TRUE(files.CopyFolder(dir.path().string() + "\\src\\d3",
                                 dir.path().string() + "\\again", &err))
        << err;
  }
  EXPECT_EQ(ReadTree(dir / "dst"), ReadTree(dir / "src"));
  EXPECT_EQ(ReadTree(dir / "again"), ReadTree(dir / "src/d3"));
  for (const auto& [rel, digest] : expected) {
    EXPECT_EQ(seen.files[rel], digest) << rel;
    EXPECT_EQ(seen.reports[rel], 1) << rel;
  }
  EXPECT_EQ(seen.reports.size(), expected.size() + ReadTree(dir / "src/d3").size());
  EXPECT_TRUE(seen.replaced.empty());
  EXPECT_TRUE(HelperFolders().empty());
}

// Whether a copy took the place of a file comes back from the helper as
// from the program's own copies: every file of a second copy replaced one.
TEST(CopyHelper, TellsWhetherEachCopyReplacedAFile) {
  TempDir dir;
  const auto expected = MakeTree(dir / "src", 300);
  fs::create_directories(dir / "dst");
  Win32FileSystem files;
  files.StartHelper();
  std::string err;
  const std::string src = dir.path().string() + "\\src";
  const std::string dst = dir.path().string() + "\\dst";
  ASSERT_TRUE(files.CopyFolder(src + "\\d0", dst + "\\d0", &err)) << err;
  ASSERT_TRUE(files.HelperRunning()) << files.HelperFailure();
  Seen seen;
  files.SetCopyObserver(&seen);
  ASSERT_TRUE(files.CopyFolder(src, dst, &err)) << err;
  std::set<std::string> had_copy;
  for (const auto& [rel, digest] : expected) {
    if (rel.starts_with("d0\\")) had_copy.insert(rel);
  }
  EXPECT_EQ(seen.replaced, had_copy);
  seen = Seen();
  ASSERT_TRUE(files.CopyFolder(src, dst, &err)) << err;
  EXPECT_EQ(seen.replaced.size(), expected.size());
}

// A failure in the helper is the folder copy's failure: the one named is the
// first in the walk's order, as without the helper, and the rest still land.
TEST(CopyHelper, ItsFailuresComeBackInOrder) {
  TempDir dir;
  MakeTree(dir / "src", 100);
  // Held open sharing nothing, neither process can read them; with this
  // many, both get some.
  std::vector<ScopedHandle> held;
  for (int i = 2; i < 100; i += 7) {
    const fs::path locked = dir / "src/d2" / ("f" + std::to_string(i) + ".txt");
    held.emplace_back(CreateFileW(locked.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.back().valid());
  }
  // A folder's first file always goes to the helper.
  WriteFile(dir / "one/only.txt", "x");
  ScopedHandle only(CreateFileW((dir / "one/only.txt").wstring().c_str(), GENERIC_READ, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(only.valid());
  std::string err;
  {
    Win32FileSystem files;
    files.StartHelper();
    EXPECT_FALSE(files.CopyFolder(dir.path().string() + "\\one",
                                  dir.path().string() + "\\one-copy", &err));
    EXPECT_TRUE(files.HelperRunning()) << files.HelperFailure();
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
    EXPECT_NE(err.find("only.txt"), std::string::npos) << err;
  }
  std::string alone, helped;
  {
    Win32FileSystem files;
    EXPECT_FALSE(files.CopyFolder(dir.path().string() + "\\src",
                                  dir.path().string() + "\\alone", &alone));
  }
  Win32FileSystem files;
  files.StartHelper();
  EXPECT_FALSE(files.CopyFolder(dir.path().string() + "\\src",
                                dir.path().string() + "\\dst", &helped));
  EXPECT_TRUE(files.HelperRunning()) << files.HelperFailure();
  EXPECT_NE(alone.find("cannot open"), std::string::npos) << alone;
  EXPECT_EQ(helped.substr(helped.find("\\src\\")), alone.substr(alone.find("\\src\\")));
  EXPECT_FALSE(fs::exists(dir / "dst/d2/f2.txt"));
  EXPECT_EQ(ReadTree(dir / "dst/d1"), ReadTree(dir / "src/d1"));
  EXPECT_EQ(ReadTree(dir / "dst/d6"), ReadTree(dir / "src/d6"));
}

// A helper that dies leaves no copy undone: what it had not answered, and
// everything after, is copied by the program itself.
TEST(CopyHelper, ItsEndLeavesNoCopyUndone) {
  TempDir dir;
  const auto expected = MakeTree(dir / "src", 400);
  Seen seen;
  Win32FileSystem files;
  files.StartHelper();
  files.SetCopyObserver(&seen);
  std::string err;
  ASSERT_TRUE(files.CopyFolder(dir.path().string() + "\\src\\d0",
                               dir.path().string() + "\\first", &err))
      << err;
  ASSERT_TRUE(files.HelperRunning()) << files.HelperFailure();
  files.helper()->KillForTest();
  seen = Seen();
  ASSERT_TRUE(files.CopyFolder(dir.path().string() + "\\src",
                               dir.path().string() + "\\dst", &err))
      << err;
  EXPECT_EQ(ReadTree(dir / "dst"), ReadTree(dir / "src"));
  for (const auto& [rel, digest] : expected) {
    EXPECT_EQ(seen.files[rel], digest) << rel;
    EXPECT_EQ(seen.reports[rel], 1) << rel;
  }
}

// The helper runs with the program's rights, so its file may be changed by
// nobody: the program holds it sharing only reading while the helper runs.
TEST(CopyHelper, ItsProgramFileCannotBeChangedWhileItRuns) {
  TempDir dir;
  MakeTree(dir / "src", 10);
  Win32FileSystem files;
  files.StartHelper();
  std::string err;
  ASSERT_TRUE(files.CopyFolder(dir.path().string() + "\\src",
                               dir.path().string() + "\\dst", &err))
      << err;
  ASSERT_TRUE(files.HelperRunning()) << files.HelperFailure();
  const std::wstring folder = files.helper()->folder();
  const std::wstring image = folder + L"\\copy-helper.exe";
  ScopedHandle write(CreateFileW(image.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(write.valid());
  EXPECT_FALSE(MoveFileW(image.c_str(), (folder + L"\\moved.exe").c_str()));
  EXPECT_FALSE(DeleteFileW(image.c_str()));
}

// The helper's folder admits only the system and administrators (and this
// user, when not elevated), to all its files, and nothing it would inherit
// from the folder it is in. Elevated, the user's unelevated programs, which
// carry the same account, must not reach the program the helper runs.
// (Wine keeps no access list on some file systems, so the list is read from
// what the folder is made with.)
TEST(CopyHelper, ItsFolderAdmitsOnlyTheSystemAdministratorsAndTheUser) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      HelperFolderAccess().c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  std::set<std::wstring> admitted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, &sid));
    admitted.insert(sid);
    LocalFree(sid);
  }
  LocalFree(descriptor);
  EXPECT_TRUE(admitted.erase(L"S-1-5-18"));      // the system
  EXPECT_TRUE(admitted.erase(L"S-1-5-32-544"));  // administrators
  HANDLE raw = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
  const ScopedHandle token(raw);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenElevation, &elevation,
                                  sizeof elevation, &size));
  if (elevation.TokenIsElevated) {
    EXPECT_TRUE(admitted.empty());
  } else {
    unsigned char user[256];
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size));
    wchar_t* sid = nullptr;
    ASSERT_TRUE(
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid));
    EXPECT_EQ(admitted, std::set<std::wstring>{sid});
    LocalFree(sid);
  }
}

// The helper starts from the program's own resource and takes its folder
// along when it ends.
TEST(CopyHelper, StartsFromTheProgramsOwnCopyAndTidiesUp) {
  std::string why;
  std::wstring folder;
  {
    const auto helper = CopyHelper::Start(&why);
    ASSERT_NE(helper, nullptr) << why;
    folder = helper->folder();
    EXPECT_NE(GetFileAttributesW((folder + L"\\copy-helper.exe").c_str()),
              INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
