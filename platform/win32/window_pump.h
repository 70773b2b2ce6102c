// Lets a window answer its messages from inside long work on its own thread:
// the file system and the registry run it between calls.
#ifndef PLATFORM_WIN32_WINDOW_PUMP_H_
#define PLATFORM_WIN32_WINDOW_PUMP_H_

#include <functional>

class WindowPump {
 public:
  // To be made on the thread that runs the window.
  WindowPump();

  // |pump| processes the window's waiting messages; empty: nothing to pump.
  void Set(std::function<void()> pump) { pump_ = std::move(pump); }
  // Runs the pump when at least 15 ms went by since it last ran and this is
  // the window's thread; otherwise returns at once.
  void WhenDue();
  // Runs the pump now when this is the window's thread.
  void Now();

 private:
  bool OnWindowThread() const;

  std::function<void()> pump_;
  unsigned long long last_ = 0;
  const unsigned long window_thread_;
};

#endif  // PLATFORM_WIN32_WINDOW_PUMP_H_
