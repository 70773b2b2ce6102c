#include "record/while_answering.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

// Counts the window's turns to answer, from any thread's point of view.
class CountingWindow : public FakeWindow {
 public:
  CountingWindow() : FakeWindow("C:\\Program", &log_) {}
  void Yield() override { ++yields; }
  std::atomic<int> yields{0};

 private:
  std::vector<std::string> log_;
};

TEST(WhileAnswering, TheWindowAnswersUntilTheWorkIsDone) {
  CountingWindow window;
  int seen = 0;
  // The work ends only once the window has answered three times: done on
  // the window's own thread, it would wait for nothing (bounded, to fail
  // rather than hang).
  WhileAnswering(window, [&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (window.yields < 3 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen = window.yields;
  });
  EXPECT_GE(seen, 3);
}

TEST(WhileAnswering, WhatTheWorkThrowsComesOutHere) {
  CountingWindow window;
  EXPECT_THROW(WhileAnswering(window, [] { throw std::runtime_error("bad record"); }),
               std::runtime_error);
}

}  // namespace
