// A window framework that names another folder as the program's: a check of
// a delivery given on the command line reads it as an install from there
// would.
#ifndef CHECK_DELIVERY_WINDOW_H_
#define CHECK_DELIVERY_WINDOW_H_

#include <string>
#include <utility>

#include "platform/window.h"

class DeliveryWindow : public WindowFramework {
 public:
  DeliveryWindow(WindowFramework& inner, std::string delivery)
      : inner_(inner), delivery_(std::move(delivery)) {}

  void MessageBox(std::string_view text, unsigned style,
                  std::optional<std::string_view> title) override {
    inner_.MessageBox(text, style, title);
  }
  std::string LoadString(int id) override { return inner_.LoadString(id); }
  std::string ProgramFolder() override { return delivery_; }
  void ShowInstallWindow(const WindowLayout& layout,
                         InstallWindowEvents* events) override {
    inner_.ShowInstallWindow(layout, events);
  }
  void RunUntilUnloaded() override { inner_.RunUntilUnloaded(); }
  void UnloadInstallWindow() override { inner_.UnloadInstallWindow(); }
  bool OpenClip(std::string_view path) override { return inner_.OpenClip(path); }
  void CloseClip() override { inner_.CloseClip(); }
  void ShowStatus(std::string_view text) override { inner_.ShowStatus(text); }
  void Yield() override { inner_.Yield(); }
  void ReportError(std::string_view text) override { inner_.ReportError(text); }

 private:
  WindowFramework& inner_;
  std::string delivery_;
};

#endif  // CHECK_DELIVERY_WINDOW_H_
