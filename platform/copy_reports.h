// What a folder copy tells its observer, from the walk and from the copying
// threads: one call at a time, so that the observer needs no lock of its own.
#ifndef PLATFORM_COPY_REPORTS_H_
#define PLATFORM_COPY_REPORTS_H_

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/copy_pool.h"
#include "platform/file_system.h"

class CopyReports {
 public:
  // |observer| (may be null) hears of every copy from now on.
  void Set(CopyObserver* observer) { observer_ = observer; }
  // Whether anyone listens: a copy then hashes what it writes.
  bool listening() const { return observer_ != nullptr; }

  // As CopyObserver::Known; false without an observer. Not serialized: the
  // observer answers it from what it has read before the copy began.
  bool Known(std::string_view relative, KnownContent* known) {
    return observer_ && observer_->Known(relative, known);
  }
  // As CopyObserver::FileCopied.
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view stamps = {}) {
    if (!observer_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    observer_->FileCopied(relative, size, sha256, outcome, stamps);
  }
  // Runs |tell| with the observer, when there is one, under one taking of
  // the lock: many reports for the price of one.
  template <typename Tell>
  void TellTogether(Tell tell) {
    if (!observer_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    tell(*observer_);
  }
  // As CopyObserver::WillWrite.
  bool WillWrite(std::string_view relative, std::span<const PlannedEntry> entries) {
    if (!observer_) return true;
    const std::lock_guard<std::mutex> lock(mutex_);
    return observer_->WillWrite(relative, entries);
  }
  // As CopyObserver::FolderCreated.
  void FolderCreated(std::string_view relative) {
    if (!observer_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    observer_->FolderCreated(relative);
  }
  // As CopyObserver::LinkBackNotFollowed.
  void LinkBackNotFollowed(std::string_view relative) {
    if (!observer_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    observer_->LinkBackNotFollowed(relative);
  }
  // A plan's failure of |kind| at |relative|: told to the observer as
  // WouldFail and recorded in |pool|, as the copy would record it.
  void PlanFailed(CopyPool& pool, std::string_view relative, std::string why,
                  CopyFailure kind = CopyFailure::kOther) {
    if (observer_) {
      const std::lock_guard<std::mutex> lock(mutex_);
      observer_->WouldFail(relative, why, kind);
    }
    pool.Fail(std::move(why));
  }

 private:
  CopyObserver* observer_ = nullptr;
  std::mutex mutex_;  // observer calls come one at a time
};

#endif  // PLATFORM_COPY_REPORTS_H_
