// The copying threads' lock here: the standard mutex and condition variable,
// which already wait within the process.
#include "platform/light_lock.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace {

std::mutex* Lock(unsigned char* storage) {
  return std::launder(reinterpret_cast<std::mutex*>(storage));
}
std::condition_variable* Condition(unsigned char* storage) {
  return std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

static_assert(sizeof(std::mutex) <= 64 &&
              alignof(std::mutex) <= alignof(std::max_align_t));
static_assert(sizeof(std::condition_variable) <= 64 &&
              alignof(std::condition_variable) <= alignof(std::max_align_t));

LightMutex::LightMutex() { new (storage_) std::mutex; }
LightMutex::~LightMutex() { Lock(storage_)->~mutex(); }
void LightMutex::lock() { Lock(storage_)->lock(); }
bool LightMutex::try_lock() { return Lock(storage_)->try_lock(); }
void LightMutex::unlock() { Lock(storage_)->unlock(); }

LightCondition::LightCondition() { new (storage_) std::condition_variable; }
LightCondition::~LightCondition() { Condition(storage_)->~condition_variable(); }
void LightCondition::notify_one() { Condition(storage_)->notify_one(); }
void LightCondition::notify_all() { Condition(storage_)->notify_all(); }

void LightCondition::Sleep(LightMutex& lock, std::chrono::milliseconds timeout) {
  // The lock is held by the caller's unique_lock; this one only lends it to
  // the wait and gives it back held.
  std::unique_lock<std::mutex> held(*Lock(lock.storage_), std::adopt_lock);
  if (timeout == std::chrono::milliseconds::max()) {
    Condition(storage_)->wait(held);
  } else {
    Condition(storage_)->wait_for(held, timeout);
  }
  held.release();
}
