// Copies files on worker threads while the caller walks a folder tree, so
// that one copy runs while the next file is opened and created, and copies
// use every core. Each copy lands atomically (AtomicCopyFile).
#ifndef PLATFORM_PORTABLE_COPY_POOL_H_
#define PLATFORM_PORTABLE_COPY_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CopyPool {
 public:
  // Starts |workers| threads; with none, every copy runs inside Add.
  explicit CopyPool(unsigned workers);
  // Waits for the queued copies.
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  // The number of workers that suits this machine.
  static unsigned DefaultWorkers();

  // Queues a copy of the file |from| to |to|; waits while the queue is full.
  void Add(std::string from, std::string to);
  // Records a failure of the caller's own (a folder it could not create or
  // read) at this point in the order of the copies.
  void Fail(std::string err);
  // Waits for every queued copy. Returns false when any copy or recorded
  // failure failed, with |first_err| set to the one that came first in the
  // order they were added, whatever order they finished in.
  bool Wait(std::string* first_err);

 private:
  struct Job {
    std::size_t order;
    std::string from, to;
  };
  void Work();
  void Record(std::size_t order, std::string err);

  std::mutex mutex_;
  std::condition_variable wake_workers_, wake_caller_;
  std::deque<Job> queue_;
  std::size_t next_order_ = 0;
  bool closing_ = false;
  // The earliest failure so far.
  bool failed_ = false;
  std::size_t failed_order_ = 0;
  std::string failed_err_;
  std::vector<std::thread> workers_;
};

#endif  // PLATFORM_PORTABLE_COPY_POOL_H_
