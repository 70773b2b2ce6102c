// The install window: two fixed labels and the copy animation. Once
// activated it runs the copy it was given, with the clip playing, shows the
// box the copy ends with, and unloads.
#ifndef INSTALL_INSTALL_WINDOW_H_
#define INSTALL_INSTALL_WINDOW_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/window.h"

// The box a copy run ends with, shown once the clip is closed.
struct ClosingBox {
  std::string text;
  std::string title;
};

class Module_Insertion_v2 : public InstallWindowEvents {
 public:
  // |clip|: the animation's file; |copy|: the run the window starts, which
  // returns the box to close with (none: the window just goes).
  Module_Insertion_v2(WindowFramework& window, std::string clip,
                      std::function<std::optional<ClosingBox>()> copy)
      : window_(window), clip_(std::move(clip)), copy_(std::move(copy)) {}

  // The window's design.
  static const WindowLayout& Layout();

  // Opens the clip, runs the copy, closes the clip, shows the copy's closing
  // box and unloads the window. Runs once, however often the window is
  // activated.
  void Form_Activate() override;

  // Whether the copy ran.
  bool ran() const { return ran_; }

 private:
  WindowFramework& window_;
  const std::string clip_;
  const std::function<std::optional<ClosingBox>()> copy_;
  bool ran_ = false;
};

#endif  // INSTALL_INSTALL_WINDOW_H_
