#include "platform/portable/hive_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/test_support.h"

namespace {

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

}  // namespace
