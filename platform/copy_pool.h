// Runs a folder's file copies on worker threads while the caller walks the
// folder, so that one copy runs while the next file is opened and created,
// and copies use every core. Each layer brings its own atomic file copy.
#ifndef PLATFORM_COPY_POOL_H_
#define PLATFORM_COPY_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CopyPool {
 public:
  // One copy. Returns false, with |err| set, when it fails.
  using Copy = std::function<bool(std::string* err)>;

  // Starts |workers| threads; with none, every copy runs inside Add. While
  // the caller waits for the workers, |waiting| runs on its thread every few
  // milliseconds (a window answers its messages there).
  explicit CopyPool(unsigned workers, std::function<void()> waiting = {});
  // Waits for the queued copies.
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  // The number of workers that suits this machine (none on a single core).
  static unsigned DefaultWorkers();

  // Queues |copy|; waits while the queue is full.
  void Add(Copy copy);
  // Records a failure of the caller's own (a folder it could not create or
  // read) at this point in the order of the copies.
  void Fail(std::string err);
  // Waits for every queued copy. Returns false when any copy or recorded
  // failure failed, with |errs| set to every failure, one a line, in the
  // order they were added, whatever order they finished in.
  bool Wait(std::string* errs);

 private:
  struct Job {
    std::size_t order;
    Copy copy;
  };
  void Work();
  void Record(std::size_t order, std::string err);
  // Whether nothing is queued or running; under |mutex_|.
  bool Idle() const { return queue_.empty() && busy_ == 0; }
  // Waits on |lock| until |done| holds, running |waiting_| meanwhile.
  void WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

  std::function<void()> waiting_;
  std::mutex mutex_;
  std::condition_variable wake_workers_, wake_caller_;
  std::deque<Job> queue_;
  std::size_t next_order_ = 0;
  std::size_t busy_ = 0;
  std::size_t idle_ = 0;  // workers waiting for a copy
  bool closing_ = false;
  // The failures so far, each with its place in the order.
  std::vector<std::pair<std::size_t, std::string>> failures_;
  std::vector<std::thread> workers_;
};

#endif  // PLATFORM_COPY_POOL_H_
