#include "platform/portable/folder_record_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

constexpr char kId[] = "VelmoricCourses-0123456789abcdef";
constexpr char kRecord[] = "module-setup install record 2\nend\t1\n";

struct Stored {
  TempDir dir;
  fs::path root = dir / "records";
  fs::path program = dir / "module-setup";
  fs::path manifest = dir / "delivery" / "info.txt";
  FolderRecordStore store{root.string(), program.string(), (dir / "hive.reg").string(),
                          (dir / "delivery").string()};

  Stored() {
    WriteFile(program, "the program");
    fs::permissions(program, fs::perms::owner_all);
    WriteFile(manifest, "Media\r\n1.0\r\n");
  }
  bool Save(std::string_view text, std::string* err) {
    return store.Save(kId, text, manifest.string(), err);
  }
  fs::path Copy(const char* name) const { return root / kId / name; }
};

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Saving a record again: a stored copy that already holds what would be
// written, and that nobody but this account could have written, stays (a
// reinstall then writes and flushes nothing); every other copy is written
// anew, with what it must hold.
TEST(FolderRecordStore, SavingAgainRewritesOnlyTheCopiesThatDiffer) {
  const struct {
    const char* name;
    std::function<void(Stored&)> change;
    std::string text;
    std::vector<const char*> rewritten;
  } cases[] = {
      {"nothing changed", [](Stored&) {}, kRecord, {}},
      {"a longer record", [](Stored&) {}, std::string(kRecord) + "\n", {"record.txt"}},
      {"a record of the same length",
       [](Stored&) {},
       std::string(kRecord).replace(0, 1, "M"),
       {"record.txt"}},
      {"another program",
       [](Stored& s) { WriteFile(s.program, "the Program"); },
       kRecord,
       {"module-setup"}},
      {"another manifest",
       [](Stored& s) { WriteFile(s.manifest, "Media\r\n1.1\r\n"); },
       kRecord,
       {"info.txt"}},
      {"a stored record others may write",
       [](Stored& s) { fs::permissions(s.Copy("record.txt"), fs::perms::all); },
       kRecord,
       {"record.txt"}},
      {"a stored program its owner cannot run",
       [](Stored& s) { fs::permissions(s.Copy("module-setup"), fs::perms::owner_read); },
       kRecord,
       {"module-setup"}},
      {"a stored record cut short",
       [](Stored& s) { fs::resize_file(s.Copy("record.txt"), 3); },
       kRecord,
       {"record.txt"}},
      {"a stored manifest changed in place",
       [](Stored& s) { WriteFile(s.Copy("info.txt"), "Media\r\n1.1\r\n"); },
       kRecord,
       {"info.txt"}},
  };
  for (const auto& c : cases) {
    Stored s;
    std::string err;
    ASSERT_TRUE(s.Save(kRecord, &err)) << c.name << ": " << err;
    c.change(s);
    std::map<std::string, ino_t> before;
    for (const char* name : {"record.txt", "info.txt", "module-setup"})
      before[name] = InodeOf(s.Copy(name));
    ASSERT_TRUE(s.Save(c.text, &err)) << c.name << ": " << err;
    for (const auto& [name, inode] : before) {
      const bool rewritten =
          std::find(c.rewritten.begin(), c.rewritten.end(), name) != c.rewritten.end();
      EXPECT_EQ(InodeOf(s.Copy(name.c_str())) != inode, rewritten)
          << c.name << ": " << name;
    }
    EXPECT_EQ(ReadFile(s.Copy("record.txt")), c.text) << c.name;
    EXPECT_EQ(ReadFile(s.Copy("info.txt")), ReadFile(s.manifest)) << c.name;
    EXPECT_EQ(ReadFile(s.Copy("module-setup")), ReadFile(s.program)) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(s.Copy("record.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u) << c.name;
    ASSERT_EQ(::stat(s.Copy("module-setup").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u) << c.name;
  }
}

}  // namespace

namespace {

// The stamps beside a record are kept with it, read only as the record is
// (from the store's own folder, never through a link), and go with it.
TEST(FolderRecordStore, KeepsStampsBesideTheRecordAndRemovesThemWithIt) {
  Stored s;
  std::string err, text;
  EXPECT_FALSE(s.store.LoadStamps(kId, &text));
  ASSERT_TRUE(s.Save(kRecord, &err)) << err;
  ASSERT_TRUE(s.store.SaveStamps(kId, "stamps\n", &err)) << err;
  ASSERT_TRUE(s.store.LoadStamps(kId, &text));
  EXPECT_EQ(text, "stamps\n");
  // The same text again leaves the file as it is.
  const ino_t kept = InodeOf(s.Copy("stamps.txt"));
  ASSERT_TRUE(s.store.SaveStamps(kId, "stamps\n", &err)) << err;
  EXPECT_EQ(InodeOf(s.Copy("stamps.txt")), kept);
  EXPECT_FALSE(s.store.LoadStamps("../" + std::string(kId), &text));

  // A link in their place, to a file that says what a planter would like,
  // is not read.
  WriteFile(s.dir / "planted.txt", "planted\n");
  fs::remove(s.Copy("stamps.txt"));
  fs::create_symlink(s.dir / "planted.txt", s.Copy("stamps.txt"));
  EXPECT_FALSE(s.store.LoadStamps(kId, &text));

  ASSERT_TRUE(s.store.SaveStamps(kId, "stamps\n", &err)) << err;
  ASSERT_TRUE(s.store.Remove(kId, &err)) << err;
  EXPECT_FALSE(fs::exists(s.root / kId));
  EXPECT_FALSE(s.store.LoadStamps(kId, &text));
}

}  // namespace
