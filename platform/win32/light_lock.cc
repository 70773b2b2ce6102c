// The copying threads' lock on Windows: the system's slim reader/writer lock
// and condition variable, which need no kernel object. The C++ library's
// own, on the POSIX threads that MinGW builds on, wait on kernel semaphores
// made for each of them.
#include "platform/light_lock.h"

#include <new>

#include "platform/win32/windows_api.h"

namespace {

SRWLOCK* Lock(unsigned char* storage) {
  return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}
CONDITION_VARIABLE* Condition(unsigned char* storage) {
  return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(storage));
}

}  // namespace

static_assert(sizeof(SRWLOCK) <= 64 && sizeof(CONDITION_VARIABLE) <= 64);

LightMutex::LightMutex() { new (storage_) SRWLOCK SRWLOCK_INIT; }
LightMutex::~LightMutex() = default;
void LightMutex::lock() { AcquireSRWLockExclusive(Lock(storage_)); }
bool LightMutex::try_lock() { return TryAcquireSRWLockExclusive(Lock(storage_)) != 0; }
void LightMutex::unlock() { ReleaseSRWLockExclusive(Lock(storage_)); }

LightCondition::LightCondition() {
  new (storage_) CONDITION_VARIABLE CONDITION_VARIABLE_INIT;
}
LightCondition::~LightCondition() = default;
void LightCondition::notify_one() { WakeConditionVariable(Condition(storage_)); }
void LightCondition::notify_all() { WakeAllConditionVariable(Condition(storage_)); }

void LightCondition::Sleep(LightMutex& lock, std::chrono::milliseconds timeout) {
  const DWORD ms =
      timeout == std::chrono::milliseconds::max() || timeout.count() >= INFINITE
          ? INFINITE
          : static_cast<DWORD>(timeout.count());
  SleepConditionVariableSRW(Condition(storage_), Lock(lock.storage_), ms, 0);
}
