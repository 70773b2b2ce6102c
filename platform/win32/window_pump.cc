#include "platform/win32/window_pump.h"

#include "platform/win32/windows_api.h"

namespace {

// Pumping more often than this costs time and shows nothing; less often, and
// a window may wait close to the 100 ms a person notices.
constexpr unsigned long long kIntervalMs = 15;

}  // namespace

WindowPump::WindowPump() : window_thread_(GetCurrentThreadId()) {}

bool WindowPump::OnWindowThread() const {
  // Only the thread that made the window may answer its messages; work on
  // other threads leaves it to that one.
  return pump_ && GetCurrentThreadId() == window_thread_;
}

void WindowPump::WhenDue() {
  if (!OnWindowThread()) return;
  const unsigned long long now = GetTickCount64();
  if (now - last_ < kIntervalMs) return;
  last_ = now;
  pump_();
}

void WindowPump::Now() {
  if (!OnWindowThread()) return;
  last_ = GetTickCount64();
  pump_();
}
