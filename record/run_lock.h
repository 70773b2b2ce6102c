// The hold one run keeps on the record store, so that an install and an
// uninstall (or two of either) never interleave: one could otherwise delete
// what the other has just written, or store a record of files already gone.
#ifndef RECORD_RUN_LOCK_H_
#define RECORD_RUN_LOCK_H_

#include <string>

#include "platform/platform.h"

class RunLock {
 public:
  explicit RunLock(Platform& platform) : platform_(platform) {}
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  // Lets the lock go, if taken.
  ~RunLock();

  // Takes the store's run lock. While another run holds it, waits up to
  // platform.lock_wait, saying so in the window and the log and keeping the
  // window answering. Returns kHeld, kBusy once the wait ran out, or
  // kFailed with |err| set.
  LockState Take(std::string* err);

 private:
  Platform& platform_;
  bool held_ = false;
};

#endif  // RECORD_RUN_LOCK_H_
