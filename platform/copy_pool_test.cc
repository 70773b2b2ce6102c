#include "platform/copy_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class CopyPoolTest : public testing::TestWithParam<unsigned> {};

TEST_P(CopyPoolTest, RunsEveryCopyOnce) {
  std::vector<std::atomic<int>> runs(600);  // more than the queue holds
  {
    CopyPool pool(GetParam());
    for (auto& count : runs) {
      pool.Add([&count](std::string*) {
        ++count;
        return true;
      });
    }
    std::string err;
    EXPECT_TRUE(pool.Wait(&err)) << err;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], 1) << i;
}

// Every failure is named, in the order the copies were asked for, even when
// later ones fail sooner.
TEST_P(CopyPoolTest, NamesEveryFailureInOrderNotInTime) {
  CopyPool pool(GetParam());
  pool.Add([](std::string*) { return true; });
  pool.Add([](std::string* err) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    *err = "slow";
    return false;
  });
  for (int i = 0; i < 20; ++i) {
    pool.Add([i](std::string* err) {
      *err = "quick " + std::to_string(i);
      return false;
    });
  }
  pool.Fail("a folder that could not be read");
  std::string err;
  EXPECT_FALSE(pool.Wait(&err));
  std::string wanted = "slow";
  for (int i = 0; i < 20; ++i) wanted += "\nquick " + std::to_string(i);
  EXPECT_EQ(err, wanted + "\na folder that could not be read");
}

TEST_P(CopyPoolTest, CallersOwnFailureTakesItsPlaceInTheOrder) {
  CopyPool pool(GetParam());
  pool.Fail("cannot create folder X");
  pool.Add([](std::string* err) {
    *err = "later";
    return false;
  });
  std::string err;
  EXPECT_FALSE(pool.Wait(&err));
  EXPECT_EQ(err, "cannot create folder X\nlater");
  CopyPool idle(GetParam());
  EXPECT_TRUE(idle.Wait(&err));
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyPoolTest, testing::Values(0u, 1u, 4u),
                         [](const auto& info) { return std::to_string(info.param); });

// A window keeps answering while its thread waits for the copies.
TEST(CopyPool, CallerRunsWaitingWhileCopiesRun) {
  std::atomic<int> waited{0};
  CopyPool pool(1, [&waited] { ++waited; });
  pool.Add([&waited](std::string*) {
    // Ends once the caller has been seen waiting a few times (or after a
    // generous while, so a fault fails the test instead of hanging it).
    for (int i = 0; i < 1000 && waited < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  });
  std::string err;
  EXPECT_TRUE(pool.Wait(&err));
  EXPECT_GE(waited, 3);
}

// The queue is bounded, so memory does not grow with the tree: while the
// workers are held up the caller stops adding, and goes on once they take more.
TEST(CopyPool, CallerStopsAddingWhileTheQueueIsFull) {
  std::atomic<bool> open{false};
  std::atomic<int> added{0}, ran{0};
  CopyPool pool(1);
  std::thread caller([&] {
    for (int i = 0; i < 2000; ++i) {
      pool.Add([&](std::string*) {
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
        return true;
      });
      ++added;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(added, 300);  // one running, the rest queued
  open = true;
  caller.join();
  std::string err;
  EXPECT_TRUE(pool.Wait(&err)) << err;
  EXPECT_EQ(ran, 2000);
}

}  // namespace
