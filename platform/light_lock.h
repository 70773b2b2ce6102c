// A mutex and a condition variable for the copying threads, each layer's
// lightest (light_lock.cc of the layer). Between the walking thread and the
// copying threads a hand-over comes once per file, so what one costs is paid
// per file.
#ifndef PLATFORM_LIGHT_LOCK_H_
#define PLATFORM_LIGHT_LOCK_H_

#include <chrono>
#include <cstddef>
#include <mutex>

class LightMutex {
 public:
  LightMutex();
  ~LightMutex();
  LightMutex(const LightMutex&) = delete;
  LightMutex& operator=(const LightMutex&) = delete;
  // Waits until the lock is this thread's.
  void lock();
  // Takes the lock when free; returns whether it did.
  bool try_lock();
  // Gives the lock up.
  void unlock();

 private:
  friend class LightCondition;
  // The layer's own lock, made in place.
  alignas(std::max_align_t) unsigned char storage_[64];
};

class LightCondition {
 public:
  LightCondition();
  ~LightCondition();
  LightCondition(const LightCondition&) = delete;
  LightCondition& operator=(const LightCondition&) = delete;
  // Waits on |lock| (held) until |done| holds.
  template <typename Done>
  void wait(std::unique_lock<LightMutex>& lock, Done done) {
    while (!done()) Sleep(*lock.mutex(), std::chrono::milliseconds::max());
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
      Sleep(*lock.mutex(), left);
    }
    return true;
  }
  // Wakes one waiting thread.
  void notify_one();
  // Wakes every waiting thread.
  void notify_all();

 private:
  // Gives |lock| (held) up until woken, or for at most |timeout| (max():
  // no bound), and takes it again. May wake early.
  void Sleep(LightMutex& lock, std::chrono::milliseconds timeout);
  // The layer's own condition variable, made in place.
  alignas(std::max_align_t) unsigned char storage_[64];
};

#endif  // PLATFORM_LIGHT_LOCK_H_
