#include "platform/portable/copy_pool.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

class CopyPoolTest : public testing::TestWithParam<unsigned> {};

TEST_P(CopyPoolTest, CopiesEveryFile) {
  TempDir dir;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 600; ++i) {  // more than the queue holds
    const std::string name = "f" + std::to_string(i);
    expected[name] =
        std::string(static_cast<std::size_t>(i * 37), static_cast<char>('a' + i % 26));
    WriteFile(dir / "src" / name, expected[name]);
  }
  fs::create_directories(dir / "dst");
  CopyPool pool(GetParam());
  for (const auto& [name, text] : expected) {
    pool.Add((dir / "src" / name).string(), (dir / "dst" / name).string());
  }
  std::string err;
  EXPECT_TRUE(pool.Wait(&err)) << err;
  EXPECT_EQ(ReadTree(dir / "dst"), expected);
}

// The failure reported is the first in the order the copies were asked for,
// even when a later one fails sooner: a slow copy that fails at its very
// last step goes first.
TEST_P(CopyPoolTest, NamesTheFirstFailureInOrderNotInTime) {
  TempDir dir;
  WriteFile(dir / "src" / "slow.bin", std::string(32 << 20, 's'));
  WriteFile(dir / "src" / "small.txt", "x");
  fs::create_directories(dir / "dst" / "slow.bin");  // cannot be replaced
  for (int i = 0; i < 20; ++i) {
    fs::create_directories(dir / "dst" / ("small" + std::to_string(i)));
  }
  CopyPool pool(GetParam());
  pool.Add((dir / "src" / "slow.bin").string(), (dir / "dst" / "slow.bin").string());
  for (int i = 0; i < 20; ++i) {
    pool.Add((dir / "src" / "small.txt").string(),
             (dir / "dst" / ("small" + std::to_string(i))).string());
  }
  pool.Fail("a folder that could not be read");
  std::string err;
  EXPECT_FALSE(pool.Wait(&err));
  EXPECT_NE(err.find("dst/slow.bin"), std::string::npos) << err;
}

TEST_P(CopyPoolTest, CallerFailureBeforeAnyCopyComesFirst) {
  TempDir dir;
  WriteFile(dir / "src" / "a.txt", "a");
  fs::create_directories(dir / "dst" / "a.txt");
  CopyPool pool(GetParam());
  pool.Fail("cannot create folder X");
  pool.Add((dir / "src" / "a.txt").string(), (dir / "dst" / "a.txt").string());
  std::string err;
  EXPECT_FALSE(pool.Wait(&err));
  EXPECT_EQ(err, "cannot create folder X");
  // Nothing queued: nothing to report.
  CopyPool idle(GetParam());
  EXPECT_TRUE(idle.Wait(&err));
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyPoolTest, testing::Values(0u, 1u, 4u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
