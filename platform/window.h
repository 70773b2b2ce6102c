// The window-framework port: message boxes, the message table, the install
// window with its clip, and the program's own folder.
//
// The program ends by returning from its entry point; the framework never ends
// the process behind the installer's back. No member throws except
// std::bad_alloc.
#ifndef PLATFORM_WINDOW_H_
#define PLATFORM_WINDOW_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Message box styles, with their Windows values.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbIconExclamation = 0x30;

// The install window's design, which each layer renders in its own way.
// Positions and sizes are in twips (1/1440 inch); colours are 0xRRGGBB.
struct WindowLabel {
  std::string_view name;
  std::string_view text;
  int left, top, width, height;
  std::uint32_t color;
  std::string_view font;
  double points;
  bool bold;
  bool transparent;
};

struct WindowLayout {
  std::string_view name;
  std::string_view caption;
  int client_width, client_height;
  std::uint32_t background;
  std::span<const WindowLabel> labels;
  // Where the animation control stands.
  int clip_left, clip_top, clip_width, clip_height;
};

// What the install window tells the installer.
class InstallWindowEvents {
 public:
  virtual ~InstallWindowEvents() = default;
  // The window became the active window. Called once, after it is shown.
  virtual void Form_Activate() = 0;
};

class WindowFramework {
 public:
  virtual ~WindowFramework() = default;
  // Shows a modal box and waits until it is closed. Without |title| the box
  // bears the program's title. Cannot fail visibly: a box that cannot be shown
  // is written to the error report instead.
  virtual void MessageBox(std::string_view text, unsigned style,
                          std::optional<std::string_view> title) = 0;
  // Returns the text stored under |id| in the message table; empty text when
  // there is none.
  virtual std::string LoadString(int id) = 0;
  // Returns the folder that holds the running program (the delivery folder),
  // without a final separator; empty text when it cannot be found.
  virtual std::string ProgramFolder() = 0;
  // Loads and shows the install window modeless, with no owner. |layout| and
  // |events| must outlive the window; Form_Activate runs from RunUntilUnloaded.
  virtual void ShowInstallWindow(const WindowLayout& layout,
                                 InstallWindowEvents* events) = 0;
  // Runs the window's events until the install window is unloaded. Returns at
  // once when no window was shown.
  virtual void RunUntilUnloaded() = 0;
  // Unloads the install window (its events stop; RunUntilUnloaded returns).
  virtual void UnloadInstallWindow() = 0;
  // Opens the animation clip at |path| on the window. Returns false when it
  // cannot be opened; the window then shows no animation.
  virtual bool OpenClip(std::string_view path) = 0;
  // Closes the clip; does nothing when none is open.
  virtual void CloseClip() = 0;
  // Shows |text| on the install window in place of its second label (empty:
  // the label's own text again); does nothing when no window is shown.
  virtual void ShowStatus(std::string_view text) = 0;
  // Processes every window event that is waiting, then returns.
  virtual void Yield() = 0;
  // Reports a failure that nobody handled, in the framework's own form.
  virtual void ReportError(std::string_view text) = 0;
};

#endif  // PLATFORM_WINDOW_H_
