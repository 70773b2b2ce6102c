#include "platform/portable/hive_registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/portable/hive_file.h"
#include "tests/test_support.h"

namespace {

// Keys nest no deeper than on Windows: deeper, the file (which names every
// key's whole path) would grow with the square of the depth.
TEST(HiveRegistry, KeysNestAtMost512Deep) {
  HiveRegistry registry("");
  std::string path = "SOFTWARE";
  for (int depth = 2; depth <= 512; ++depth) path += "\\k";
  RegHandle key = kNoKey;
  ASSERT_EQ(registry.CreateKey(kHkeyLocalMachine, path, "", 0, kKeyAllAccess, nullptr,
                               &key, nullptr),
            kRegOk);
  RegHandle deeper = kNoKey;
  EXPECT_EQ(
      registry.CreateKey(key, "one", "", 0, kKeyAllAccess, nullptr, &deeper, nullptr),
      kRegInvalidParameter);
  EXPECT_EQ(registry.CreateKey(kHkeyLocalMachine, path + "\\one", "", 0, kKeyAllAccess,
                               nullptr, &deeper, nullptr),
            kRegInvalidParameter);
  registry.CloseKey(key);
}

const std::string kKey = "SOFTWARE\\Quendrel\\Velmoric 1.0";

TEST(HiveRegistry, MissingFileIsAnEmptyHiveAndFlushCreatesIt) {
  TempDir dir;
  HiveRegistry reg((dir / "hive.reg").string());
  std::string err;
  ASSERT_TRUE(reg.Load(&err)) << err;
  SetString(reg, kKey, "version", "1.0");
  ASSERT_TRUE(reg.Flush(&err)) << err;
  HiveRegistry again((dir / "hive.reg").string());
  ASSERT_TRUE(again.Load(&err)) << err;
  EXPECT_EQ(ReadString(again, kKey, "version"), "1.0");
}

TEST(HiveRegistry, ManyWritesAreStoredInOneSave) {
  TempDir dir;
  HiveRegistry reg((dir / "hive.reg").string());
  std::string err;
  ASSERT_TRUE(reg.Load(&err));
  for (int i = 0; i < 1000; ++i) {
    SetString(reg, kKey + "\\C" + std::to_string(i) + "\\Modules", "RepNum", "1");
  }
  EXPECT_FALSE(fs::exists(dir / "hive.reg"));  // nothing stored per value
  ASSERT_TRUE(reg.Flush(&err)) << err;
  EXPECT_EQ(reg.save_count(), 1);
  ASSERT_TRUE(reg.Flush(&err));  // nothing new: no write
  EXPECT_EQ(reg.save_count(), 1);
}

// A reinstall writes its uninstall entry again with the values that are
// there: the file is then not replaced (nor flushed to disk); any other text
// is stored.
TEST(HiveFile, AnUpdateToTheTextThereLeavesTheFileAsItIs) {
  const std::string before = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + kKey + "]\r\n";
  const struct {
    const char* name;
    std::string next;
    bool replaced;
  } cases[] = {
      {"the same text", before, false},
      {"one byte more", before + "\r\n", true},
      {"one byte changed", "REGEDIT5" + before.substr(8), true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir / "hive.reg";
    WriteFile(path, before);
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    std::string written, err;
    ASSERT_TRUE(UpdateHiveFile(
        path.string(),
        [&](const std::optional<std::string>& now, std::string* next, std::string*) {
          EXPECT_EQ(now, before);
          *next = c.next;
          return true;
        },
        &written, &err))
        << c.name << ": " << err;
    EXPECT_EQ(written, c.next) << c.name;
    EXPECT_EQ(ReadFile(path), c.next) << c.name;
    struct stat is {};
    ASSERT_EQ(::stat(path.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino != was.st_ino, c.replaced) << c.name;
  }
}

TEST(HiveRegistry, TwoRunsAtOnceKeepEachOthersWrites) {
  TempDir dir;
  const std::string path = (dir / "hive.reg").string();
  WriteFile(path, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + kKey +
                      "]\r\n\"version\"=\"1.0\"\r\n");
  HiveRegistry first(path), second(path);
  std::string err;
  ASSERT_TRUE(first.Load(&err));
  ASSERT_TRUE(second.Load(&err));
  std::thread a([&] {
    for (int i = 0; i < 200; ++i)
      SetString(first, kKey + "\\A" + std::to_string(i), "v", "a");
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i)
      SetString(second, kKey + "\\B" + std::to_string(i), "v", "b");
  });
  a.join();
  b.join();
  std::string err_a, err_b;
  std::thread fa([&] { EXPECT_TRUE(first.Flush(&err_a)) << err_a; });
  std::thread fb([&] { EXPECT_TRUE(second.Flush(&err_b)) << err_b; });
  fa.join();
  fb.join();
  HiveRegistry check(path);
  ASSERT_TRUE(check.Load(&err));
  EXPECT_EQ(ReadString(check, kKey, "version"), "1.0");
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(ReadString(check, kKey + "\\A" + std::to_string(i), "v"), "a");
    EXPECT_EQ(ReadString(check, kKey + "\\B" + std::to_string(i), "v"), "b");
  }
}

// Stores one after another, each time after the other run's store: every
// store must see what the other wrote, and a handle opened before then must
// still reach its key.
TEST(HiveRegistry, EachStoreTakesInWhatAnotherRunStoredMeanwhile) {
  TempDir dir;
  const std::string path = (dir / "hive.reg").string();
  HiveRegistry first(path), second(path);
  std::string err;
  ASSERT_TRUE(first.Load(&err));
  ASSERT_TRUE(second.Load(&err));
  RegHandle held = kNoKey;
  ASSERT_EQ(first.CreateKey(kHkeyLocalMachine, kKey + "\\Held", "", 0, kKeyAllAccess,
                            nullptr, &held, nullptr),
            kRegOk);
  SetString(first, kKey, "a", "1");
  ASSERT_TRUE(first.Flush(&err)) << err;
  SetString(second, kKey, "b", "2");
  ASSERT_TRUE(second.Flush(&err)) << err;
  SetString(first, kKey, "a", "3");
  const std::uint8_t data[] = {'h', 0};
  EXPECT_EQ(first.SetValue(held, "v", kRegSz, data), kRegOk);
  ASSERT_TRUE(first.Flush(&err)) << err;
  SetString(second, kKey, "c", "4");
  ASSERT_TRUE(second.Flush(&err)) << err;
  EXPECT_EQ(first.CloseKey(held), kRegOk);

  HiveRegistry check(path);
  ASSERT_TRUE(check.Load(&err));
  EXPECT_EQ(ReadString(check, kKey, "a"), "3");
  EXPECT_EQ(ReadString(check, kKey, "b"), "2");
  EXPECT_EQ(ReadString(check, kKey, "c"), "4");
  EXPECT_EQ(ReadString(check, kKey + "\\Held", "v"), "h");
  // What a run has merged in, it reads back too.
  EXPECT_EQ(ReadString(first, kKey, "b"), "2");
}

// A run deletes only what it checked: a value another run has set since, and
// a key that has gained a value since, stay.
TEST(HiveRegistry, DeletionsStoreOnlyOntoWhatTheRunSaw) {
  TempDir dir;
  const std::string path = (dir / "hive.reg").string();
  {
    HiveRegistry setup(path);
    std::string err;
    ASSERT_TRUE(setup.Load(&err));
    SetString(setup, kKey, "changed", "old");
    SetString(setup, kKey, "same", "old");
    SetString(setup, kKey + "\\Gains", "v", "old");
    SetString(setup, kKey + "\\Stays", "v", "old");
    ASSERT_TRUE(setup.Flush(&err)) << err;
  }
  HiveRegistry uninstall(path), install(path);
  std::string err;
  ASSERT_TRUE(uninstall.Load(&err));
  ASSERT_TRUE(install.Load(&err));
  ScopedRegKey key(uninstall);
  ASSERT_EQ(uninstall.OpenKey(kHkeyLocalMachine, kKey, 0, kKeyAllAccess, key.receive()),
            kRegOk);
  EXPECT_EQ(uninstall.DeleteValue(key.get(), "changed"), kRegOk);
  EXPECT_EQ(uninstall.DeleteValue(key.get(), "same"), kRegOk);
  EXPECT_EQ(uninstall.DeleteKey(kHkeyLocalMachine, kKey + "\\Gains"), kRegOk);
  EXPECT_EQ(uninstall.DeleteKey(kHkeyLocalMachine, kKey + "\\Stays"), kRegOk);
  // Meanwhile another run stores its writes.
  SetString(install, kKey, "changed", "new");
  SetString(install, kKey + "\\Gains", "w", "new");
  ASSERT_TRUE(install.Flush(&err)) << err;
  ASSERT_TRUE(uninstall.Flush(&err)) << err;

  HiveRegistry check(path);
  ASSERT_TRUE(check.Load(&err));
  EXPECT_EQ(ReadString(check, kKey, "changed"), "new");
  EXPECT_EQ(ReadString(check, kKey, "same"), std::nullopt);
  EXPECT_EQ(ReadString(check, kKey + "\\Gains", "w"), "new");
  EXPECT_EQ(ReadString(check, kKey + "\\Gains", "v"), "old");
  EXPECT_EQ(ReadString(check, kKey + "\\Stays", "v"), std::nullopt);
}

// Refresh takes in what another run stored, and keeps this run's changes.
TEST(HiveRegistry, RefreshReadsWhatOthersStoredAndKeepsOwnChanges) {
  TempDir dir;
  const std::string path = (dir / "hive.reg").string();
  HiveRegistry mine(path), theirs(path);
  std::string err;
  ASSERT_TRUE(mine.Load(&err));
  ASSERT_TRUE(theirs.Load(&err));
  SetString(theirs, kKey, "theirs", "1");
  ASSERT_TRUE(theirs.Flush(&err)) << err;
  EXPECT_EQ(ReadString(mine, kKey, "theirs"), std::nullopt);
  ASSERT_TRUE(mine.Refresh(&err)) << err;
  EXPECT_EQ(ReadString(mine, kKey, "theirs"), "1");
  SetString(mine, kKey, "mine", "2");
  SetString(theirs, kKey, "later", "3");
  ASSERT_TRUE(theirs.Flush(&err)) << err;
  ASSERT_TRUE(mine.Refresh(&err)) << err;
  EXPECT_EQ(ReadString(mine, kKey, "mine"), "2");
  EXPECT_EQ(ReadString(mine, kKey, "later"), "3");
  // A file that cannot be read is said so, and is then never overwritten.
  WriteFile(path, "not a hive");
  EXPECT_FALSE(mine.Refresh(&err));
  EXPECT_FALSE(mine.Flush(&err));
  EXPECT_EQ(ReadFile(path), "not a hive");
}

TEST(HiveRegistry, UnreadableHiveIsNeverOverwritten) {
  TempDir dir;
  const std::string path = (dir / "hive.reg").string();
  WriteFile(path, "not a hive");
  HiveRegistry reg(path);
  std::string err;
  EXPECT_FALSE(reg.Load(&err));
  EXPECT_NE(err.find("does not start with REGEDIT4"), std::string::npos) << err;
  SetString(reg, kKey, "x", "1");
  EXPECT_FALSE(reg.Flush(&err));
  EXPECT_EQ(ReadFile(path), "not a hive");
}

// The changes wait until the file is mended, and are stored then.
TEST(HiveRegistry, HiveDamagedByAnotherWriterIsNotOverwritten) {
  TempDir dir;
  const std::string path = (dir / "hive.reg").string();
  HiveRegistry reg(path);
  std::string err;
  ASSERT_TRUE(reg.Load(&err));
  SetString(reg, kKey, "x", "1");
  WriteFile(path, "REGEDIT4\n[broken\n");
  EXPECT_FALSE(reg.Flush(&err));
  EXPECT_EQ(ReadFile(path), "REGEDIT4\n[broken\n");
  WriteFile(path,
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + kKey + "]\r\n\"y\"=\"2\"\r\n");
  ASSERT_TRUE(reg.Flush(&err)) << err;
  HiveRegistry check(path);
  ASSERT_TRUE(check.Load(&err));
  EXPECT_EQ(ReadString(check, kKey, "x"), "1");
  EXPECT_EQ(ReadString(check, kKey, "y"), "2");
}

TEST(HiveRegistry, ReadOnlyRefusesEveryWrite) {
  HiveRegistry reg("", /*read_only=*/true);
  RegHandle h = kNoKey;
  EXPECT_EQ(
      reg.CreateKey(kHkeyLocalMachine, kKey, "", 0, kKeyAllAccess, nullptr, &h, nullptr),
      kRegAccessDenied);
  EXPECT_EQ(h, kNoKey);
}

TEST(HiveRegistry, KeyNamesFollowTheWindowsRules) {
  HiveRegistry reg("");
  RegHandle h = kNoKey;
  EXPECT_EQ(reg.CreateKey(kHkeyLocalMachine, kKey + "\\\\x", "", 0, kKeyAllAccess,
                          nullptr, &h, nullptr),
            kRegInvalidParameter);
  EXPECT_EQ(reg.CreateKey(kHkeyLocalMachine, kKey + "\\" + std::string(256, 'k'), "", 0,
                          kKeyAllAccess, nullptr, &h, nullptr),
            kRegInvalidParameter);
  ASSERT_EQ(reg.CreateKey(kHkeyLocalMachine, kKey + "\\" + std::string(255, 'k'), "", 0,
                          kKeyAllAccess, nullptr, &h, nullptr),
            kRegOk);
  reg.CloseKey(h);
  // Text after a NUL byte is not part of the name, as with the Windows calls.
  ASSERT_EQ(reg.CreateKey(kHkeyLocalMachine, kKey + std::string("\\N\0ignored", 10), "",
                          0, kKeyAllAccess, nullptr, &h, nullptr),
            kRegOk);
  reg.CloseKey(h);
  EXPECT_EQ(reg.OpenKey(kHkeyLocalMachine, kKey + "\\N", 0, kKeyRead, &h), kRegOk);
  reg.CloseKey(h);
}

// A hive reached through links (say, a shared hive linked into place) is
// updated where it lies; every link stays a link, and the lock lies beside
// the file itself, so runs naming the link or the file exclude each other.
struct HiveLinkCase {
  std::string name;
  // Links from the hive path each run names to "shared/hive.reg", in order.
  std::vector<std::pair<std::string, std::string>> links;
  friend void PrintTo(const HiveLinkCase& c, std::ostream* os) { *os << c.name; }
};

class HiveLinkTest : public testing::TestWithParam<HiveLinkCase> {};

TEST_P(HiveLinkTest, UpdatesTheFileTheLinksLeadToAndKeepsTheLinks) {
  TempDir dir;
  const fs::path file = dir / "shared" / "hive.reg";
  WriteFile(file, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + kKey +
                      "]\r\n\"version\"=\"1.0\"\r\n");
  // "<dir>" stands for the test's folder in absolute targets.
  auto target_of = [&](const std::string& target) {
    return target.starts_with("<dir>") ? dir.path().string() + target.substr(5) : target;
  };
  for (const auto& [link, target] : GetParam().links) {
    fs::create_directories((dir / link).parent_path());
    fs::create_symlink(target_of(target), dir / link);
  }
  const fs::path named = dir / GetParam().links.front().first;
  HiveRegistry reg(named.string());
  std::string err;
  ASSERT_TRUE(reg.Load(&err)) << err;
  EXPECT_EQ(ReadString(reg, kKey, "version"), "1.0");
  SetString(reg, kKey, "x", "1");
  ASSERT_TRUE(reg.Flush(&err)) << err;

  HiveRegistry direct(file.string());
  ASSERT_TRUE(direct.Load(&err)) << err;
  EXPECT_EQ(ReadString(direct, kKey, "version"), "1.0");
  EXPECT_EQ(ReadString(direct, kKey, "x"), "1");
  for (const auto& [link, target] : GetParam().links) {
    ASSERT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(fs::read_symlink(dir / link), target_of(target)) << link;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (link + ".lock")))) << link;
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file.string() + ".lock")));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HiveLinkTest,
    testing::Values(
        HiveLinkCase{"AbsoluteLink", {{"etc/hive.reg", "<dir>/shared/hive.reg"}}},
        HiveLinkCase{"RelativeLink", {{"hive.reg", "shared/hive.reg"}}},
        HiveLinkCase{"RelativeLinkUpAFolder", {{"etc/hive.reg", "../shared/hive.reg"}}},
        HiveLinkCase{"ChainOfLinks",
                     {{"a.reg", "b.reg"},
                      {"b.reg", "<dir>/etc/c.reg"},
                      {"etc/c.reg", "../shared/hive.reg"}}}),
    [](const auto& info) { return info.param.name; });

// An elevated run must not create a file wherever a link points.
TEST(HiveRegistry, LinkToNothingIsNotFollowed) {
  TempDir dir;
  const fs::path link = dir / "hive.reg";
  fs::create_symlink(dir / "elsewhere" / "hive.reg", link);
  fs::create_directories(dir / "elsewhere");
  HiveRegistry reg(link.string());
  std::string err;
  ASSERT_TRUE(reg.Load(&err)) << err;
  SetString(reg, kKey, "x", "1");
  EXPECT_FALSE(reg.Flush(&err));
  EXPECT_NE(err.find("which does not exist; not followed"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A link planted as the lock file must not make an elevated run create or
// lock a file wherever it points, nor go on to write the hive.
struct LockLinkCase {
  std::string name;
  std::optional<std::string> target;  // what the link points to holds, if it exists
  friend void PrintTo(const LockLinkCase& c, std::ostream* os) { *os << c.name; }
};

class LockLinkTest : public testing::TestWithParam<LockLinkCase> {};

TEST_P(LockLinkTest, IsRefusedAndNothingIsWritten) {
  TempDir dir;
  const std::string hive_text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" + kKey + "]\r\n\"version\"=\"1.0\"\r\n";
  const fs::path hive = dir / "hive.reg", target = dir / "target";
  WriteFile(hive, hive_text);
  if (GetParam().target) WriteFile(target, *GetParam().target);
  fs::create_symlink(target, dir / "hive.reg.lock");
  HiveRegistry reg(hive.string());
  std::string err;
  ASSERT_TRUE(reg.Load(&err)) << err;
  SetString(reg, kKey, "x", "1");
  EXPECT_FALSE(reg.Flush(&err));
  EXPECT_EQ(err, "lock file " + hive.string() + ".lock is a link; not followed");
  EXPECT_EQ(ReadFile(hive), hive_text);
  EXPECT_TRUE(fs::is_symlink(dir / "hive.reg.lock"));
  if (GetParam().target) {
    EXPECT_EQ(ReadFile(target), *GetParam().target);
  } else {
    EXPECT_FALSE(fs::exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, LockLinkTest,
                         testing::Values(LockLinkCase{"ToNothing", std::nullopt},
                                         LockLinkCase{"ToAFile", "precious"}),
                         [](const auto& info) { return info.param.name; });

// Files no hive can be. Each is read in a child process: one that blocked or
// read without end would otherwise take the whole suite down with it.
struct NotAHiveCase {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::string error;
  friend void PrintTo(const NotAHiveCase& c, std::ostream* os) { *os << c.name; }
};

// Makes a child that reads without end fail soon, with little memory used.
void BoundTheChild() {
  ::alarm(30);                  // only against a hang: the refusal itself is immediate
#ifndef MODULE_SETUP_SANITIZED  // AddressSanitizer needs its large reservations
  long pages = 0;
  if (std::ifstream statm("/proc/self/statm"); statm >> pages) {
    const rlim_t limit =
        static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (1u << 30);
    const struct rlimit bound = {limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
  }
#endif
}

// In the child: loads the hive at |path|, prints the error and ends with 1
// when refused.
[[noreturn]] void LoadAndExit(const fs::path& path) {
  BoundTheChild();
  Hive hive;
  std::string err;
  const bool loaded = LoadHiveFile(path.string(), &hive, &err);
  std::fprintf(stderr, "%s\n", err.c_str());
  std::_Exit(loaded ? 0 : 1);
}

// In the child: updates the hive at |path| the same way; ends with 2 when
// the file reaches the update at all.
[[noreturn]] void UpdateAndExit(const fs::path& path) {
  BoundTheChild();
  std::string written, err;
  const bool updated = UpdateHiveFile(
      path.string(),
      [](const std::optional<std::string>&, std::string*, std::string*) -> bool {
        std::_Exit(2);
      },
      &written, &err);
  std::fprintf(stderr, "%s\n", err.c_str());
  std::_Exit(updated ? 0 : 1);
}

class HiveFileDeathTest : public testing::TestWithParam<NotAHiveCase> {};

TEST_P(HiveFileDeathTest, NotAHiveIsRefusedAtOnce) {
  TempDir dir;
  const fs::path path = dir / "hive.reg";
  GetParam().make(path);
  const fs::file_status before = fs::symlink_status(path);
  EXPECT_EXIT(LoadAndExit(path), testing::ExitedWithCode(1), GetParam().error);
  EXPECT_EXIT(UpdateAndExit(path), testing::ExitedWithCode(1), GetParam().error);
  EXPECT_EQ(fs::symlink_status(path).type(), before.type());
  if (before.type() != fs::file_type::regular) {
    // Nor is a lock file made beside what is refused for its kind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path.string() + ".lock")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::canonical(path).string() + ".lock")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HiveFileDeathTest,
    testing::Values(
        NotAHiveCase{
            "Fifo",
            [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
            "is not a regular file"},
        NotAHiveCase{"LinkToDevZero",
                     [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
                     "is not a regular file"},
        NotAHiveCase{"Folder", [](const fs::path& path) { fs::create_directory(path); },
                     "is not a regular file"},
        NotAHiveCase{"PastTheSizeLimit",
                     [](const fs::path& path) {
                       WriteFile(path, "REGEDIT4\r\n");
                       fs::resize_file(path, (std::uintmax_t{4} << 30) + 1);
                     },
                     "is larger than 4096 MiB"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
