#include "platform/copy_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace {

// Enough queued copies to keep the workers busy while the caller lists a
// folder; few enough that memory does not grow with the size of the tree.
constexpr std::size_t kQueueLimit = 256;
// A full queue takes more copies once it has drained to this, so that a
// caller that walks faster than the workers copy sleeps and wakes once for
// many copies rather than once for each, each a trip through the system.
constexpr std::size_t kRefillAt = kQueueLimit / 2;
// How often |waiting| runs while the caller waits.
constexpr std::chrono::milliseconds kWaitingInterval(15);

}  // namespace

CopyPool::CopyPool(unsigned workers, std::function<void()> waiting)
    : waiting_(std::move(waiting)) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // a system short of threads copies with those it gave
    }
  }
}

CopyPool::~CopyPool() {
  std::string ignored;
  Wait(&ignored);
}

unsigned CopyPool::DefaultWorkers() {
  // Copies between page caches are bound by the processor, so one per core
  // pays; beyond four the disk is the limit. On a single core a worker only
  // adds the hand-over: the caller copies itself.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, 4u);
}

void CopyPool::WaitUntil(std::unique_lock<std::mutex>& lock,
                         const std::function<bool()>& done) {
  if (!waiting_) return wake_caller_.wait(lock, done);
  while (!wake_caller_.wait_for(lock, kWaitingInterval, done)) {
    lock.unlock();
    waiting_();
    lock.lock();
  }
}

void CopyPool::Add(Copy copy) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t order = next_order_++;
  if (workers_.empty()) {
    lock.unlock();
    std::string err;
    if (!copy(&err)) Record(order, std::move(err));
    return;
  }
  if (queue_.size() >= kQueueLimit) {
    WaitUntil(lock, [this] { return queue_.size() <= kRefillAt; });
  }
  queue_.push_back(Job{order, std::move(copy)});
  // Workers that are busy take the copy when done. Each wake-up is a trip
  // through the system, so none is made in vain.
  const bool wake = idle_ > 0;
  lock.unlock();
  if (wake) wake_workers_.notify_one();
}

void CopyPool::Fail(std::string err) {
  std::size_t order;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order = next_order_++;
  }
  Record(order, std::move(err));
}

void CopyPool::Record(std::size_t order, std::string err) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.emplace_back(order, std::move(err));
}

bool CopyPool::Wait(std::string* errs) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitUntil(lock, [this] { return Idle(); });
    closing_ = true;
  }
  wake_workers_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = false;
  if (failures_.empty()) return true;
  std::sort(failures_.begin(), failures_.end());
  errs->clear();
  for (const auto& [order, err] : failures_) {
    if (!errs->empty()) *errs += '\n';
    *errs += err;
  }
  failures_.clear();
  return false;
}

void CopyPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ++idle_;
    wake_workers_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closing, and nothing is left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    // The caller waits for room in the queue or for the last copy: it is
    // woken only when what it waits for may have come.
    if (queue_.size() == kRefillAt) wake_caller_.notify_one();
    lock.unlock();
    std::string err;
    if (!job.copy(&err)) Record(job.order, std::move(err));
    lock.lock();
    --busy_;
    if (Idle()) wake_caller_.notify_one();
  }
}
