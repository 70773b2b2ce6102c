#include "record/while_answering.h"

#include <chrono>
#include <future>
#include <system_error>

void WhileAnswering(WindowFramework& window, const std::function<void()>& work) {
  std::future<void> done;
  try {
    done = std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    work();
    return;
  }
  // Short work never yields: the window's events are then left to the next
  // step, as they would have been.
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    window.Yield();
  }
  done.get();
}
