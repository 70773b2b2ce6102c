// A mutex and a condition variable for the copying threads.
//
// On Windows they are the system's slim reader/writer lock and condition
// variable, which wait in the process itself. The C++ library's own, on the
// POSIX threads that MinGW builds on, wait on kernel semaphores: under Wine
// each hand-over between the walking and the copying threads then became a
// round trip to wineserver, a cost paid per file. Elsewhere they are the
// standard ones.
#ifndef PLATFORM_LIGHT_LOCK_H_
#define PLATFORM_LIGHT_LOCK_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#ifdef _WIN32
#include "platform/win32/windows_api.h"

class LightMutex {
 public:
  LightMutex() = default;
  LightMutex(const LightMutex&) = delete;
  LightMutex& operator=(const LightMutex&) = delete;
  // Waits until the lock is this thread's.
  void lock() { AcquireSRWLockExclusive(&lock_); }
  // Takes the lock when free; returns whether it did.
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  // Gives the lock up.
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class LightCondition {
 public:
  LightCondition() = default;
  LightCondition(const LightCondition&) = delete;
  LightCondition& operator=(const LightCondition&) = delete;
  // Waits on |lock| (held) until |done| holds.
  template <typename Done>
  void wait(std::unique_lock<LightMutex>& lock, Done done) {
    while (!done())
      SleepConditionVariableSRW(&condition_, lock.mutex()->native(), INFINITE, 0);
  }
  // As wait, for at most |timeout|; returns whether |done| holds.
  template <typename Rep, typename Period, typename Done>
  bool wait_for(std::unique_lock<LightMutex>& lock,
                std::chrono::duration<Rep, Period> timeout, Done done) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return done();
      SleepConditionVariableSRW(&condition_, lock.mutex()->native(),
                                static_cast<DWORD>(left.count()), 0);
    }
    return true;
  }
  // Wakes one waiting thread.
  void notify_one() { WakeConditionVariable(&condition_); }
  // Wakes every waiting thread.
  void notify_all() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};
#else
using LightMutex = std::mutex;
using LightCondition = std::condition_variable;
#endif

#endif  // PLATFORM_LIGHT_LOCK_H_
