/*
 * Runs the copy functions on real files in a temporary folder per test and compares what is left
 * on disk. Three tests go through AtomicCopyFile by path; the last opens source and folder itself
 * to pass CopyOpenFile a required content. The failing cases check both the reported error and
 * that the target folder holds its old content with no extra entry.
 */
#include "platform/portable/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/portable/scoped_fd.h"
#include "tests/test_support.h"

namespace {

TEST(AtomicCopyFile, KeepsModeAndTimes) {
  TempDir dir;
  WriteFile(dir / "a.sh", "#!/bin/sh\n");
  fs::permissions(dir / "a.sh", fs::perms::owner_all | fs::perms::group_read);
  // A day in the past, so a copy that merely got the current time could not match.
  const auto when = fs::last_write_time(dir / "a.sh") - std::chrono::hours(24);
  fs::last_write_time(dir / "a.sh", when);
  std::string err;
  ASSERT_TRUE(AtomicCopyFile((dir / "a.sh").string(), (dir / "b.sh").string(), &err))
      << err;
  EXPECT_EQ(fs::status(dir / "b.sh").permissions(),
            fs::status(dir / "a.sh").permissions());
  EXPECT_EQ(fs::last_write_time(dir / "b.sh"), when);
}

// Whatever the run's umask, a copy gives no account but its owner write.
TEST(AtomicCopyFile, NoCopyIsWritableByOthers) {
  TempDir dir;
  WriteFile(dir / "open.txt", "anyone may write this");
  fs::permissions(dir / "open.txt", fs::perms::all);
  // With no umask bits, only the mask in CopyOpenFile can take write away: 0777 & 0755 gives 0755.
  const mode_t umask_was = ::umask(0);
  std::string err;
  const bool copied =
      AtomicCopyFile((dir / "open.txt").string(), (dir / "copy.txt").string(), &err);
  ::umask(umask_was);
  ASSERT_TRUE(copied) << err;
  EXPECT_EQ(fs::status(dir / "copy.txt").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
}

TEST(AtomicCopyFile, AWriteThatFailsMidwayLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "big.bin", std::string(1 << 20, 'n'));
  WriteFile(dir / "out" / "big.bin", "old");
  // A file-size limit makes the write fail part of the way through; this
  // holds for root too.
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 64 * 1024;
  // The default action of SIGXFSZ ends the process; ignored, the call past the limit fails with
  // EFBIG, which the copy reports. The limit is 64 KiB against a 1 MiB source.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string err;
  const bool ok = AtomicCopyFile((dir / "big.bin").string(),
                                 (dir / "out" / "big.bin").string(), &err);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(err.empty());
  // The target has a folder of its own, so a leftover temporary would show here as a second entry.
  EXPECT_EQ(ReadTree(dir / "out"),
            (std::map<std::string, std::string>{{"big.bin", "old"}}));
}

// A copy that must land the installed edition checks what it wrote, not
// only what it read first: a source changed in between brings nothing in.
TEST(CopyOpenFile, WhatLandedMustHoldTheKnownContent) {
  TempDir dir;
  WriteFile(dir / "from.txt", "EVIL");
  WriteFile(dir / "to.txt", "kept");
  const ScopedFd in(::open((dir / "from.txt").c_str(), O_RDONLY | O_CLOEXEC));
  const ScopedFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The size matches the four bytes of the source, so the digest alone makes the copy fail.
  const KnownContent good{4, std::string(64, 'a'), true};
  std::string err, sha256;
  std::uint64_t size = 0;
  bool replaced = false;
  EXPECT_FALSE(CopyOpenFile(in.get(), "from.txt", folder.get(), (dir / "to.txt").string(),
                            &err, &sha256, &size, &replaced, &good));
  EXPECT_NE(err.find("does not hold the bytes it must"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(dir / "to.txt"), "kept");
  EXPECT_EQ(ReadTree(dir.path()).size(), 2u) << "no temporary file is left";
}

}  // namespace
