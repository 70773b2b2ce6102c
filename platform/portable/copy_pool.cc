#include "platform/portable/copy_pool.h"

#include <algorithm>

#include "platform/portable/disk_file_system.h"

namespace {

// Enough queued copies to keep the workers busy while the caller lists a
// folder; few enough that memory does not grow with the size of the tree.
constexpr std::size_t kQueueLimit = 256;

}  // namespace

CopyPool::CopyPool(unsigned workers) {
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

CopyPool::~CopyPool() {
  std::string ignored;
  Wait(&ignored);
}

unsigned CopyPool::DefaultWorkers() {
  // Copies between page caches are bound by the processor, so one per core
  // pays; beyond four the disk is the limit.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void CopyPool::Add(std::string from, std::string to) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t order = next_order_++;
  if (workers_.empty()) {
    lock.unlock();
    std::string err;
    if (!AtomicCopyFile(from, to, &err)) Record(order, std::move(err));
    return;
  }
  wake_caller_.wait(lock, [this] { return queue_.size() < kQueueLimit; });
  queue_.push_back(Job{order, std::move(from), std::move(to)});
  lock.unlock();
  wake_workers_.notify_one();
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
  if (failed_ && failed_order_ < order) return;
  failed_ = true;
  failed_order_ = order;
  failed_err_ = std::move(err);
}

bool CopyPool::Wait(std::string* first_err) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_workers_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = false;
  if (!failed_) return true;
  *first_err = failed_err_;
  return false;
}

void CopyPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_workers_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and nothing is left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    wake_caller_.notify_one();
    std::string err;
    if (!AtomicCopyFile(job.from, job.to, &err)) Record(job.order, std::move(err));
    lock.lock();
  }
}
