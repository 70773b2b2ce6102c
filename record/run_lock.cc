/*
 * Polls the record store's lock until it is taken, fails or the wait runs out, and remembers in
 * held_ whether this object got it, so that the destructor releases only a hold of its own.
 */
#include "record/run_lock.h"

#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kPoll(100);

// Cuts to tenths rather than rounding: 2370 ms gives 2 and 370 / 100 = 3, so "2.3 s".
std::string Seconds(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

}  // namespace

RunLock::~RunLock() {
  if (held_) platform_.records.Unlock();
}

LockState RunLock::Take(std::string* err) {
  LockState state = platform_.records.TryLock(err);
  if (state != LockState::kBusy) {
    held_ = state == LockState::kHeld;
    return state;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + platform_.lock_wait;
  platform_.log.Line(
      "waiting: another install or uninstall of Velmoric courses is running (waiting up "
      "to " +
      Seconds(platform_.lock_wait) + ")");
  platform_.window.ShowStatus("Waiting for another installation to finish");
  // The sleep comes before the retry, so one last try can fall just after the deadline; kFailed
  // ends the loop as kHeld does.
  while (state == LockState::kBusy && std::chrono::steady_clock::now() < deadline) {
    platform_.window.Yield();
    std::this_thread::sleep_for(kPoll);
    state = platform_.records.TryLock(err);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  platform_.window.ShowStatus("");
  if (state == LockState::kBusy) {
    platform_.log.Line("gave up waiting after " + Seconds(waited) +
                       ": the other run is still going");
  } else if (state == LockState::kHeld) {
    platform_.log.Line("the other run finished; waited " + Seconds(waited));
  }
  held_ = state == LockState::kHeld;
  return state;
}
