/*
 * Prints message boxes and the install window as plain text, and runs a clip as a small animation
 * on a thread of its own. ShowInstallWindow stores the event receiver and marks the window loaded;
 * RunUntilUnloaded then fires the activation, inside which the caller can report status or unload.
 * OpenClip and CloseClip own the animation's lifetime, and destroying it stops and joins its
 * thread. Both streams belong to the caller and must outlive the window.
 */
#include "platform/portable/console_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/message_table.h"
#include "platform/portable/bounded_path.h"
#include "platform/portable/disk_file_system.h"

// Draws a sheet flying between two folders on a terminal line until stopped.
class ClipAnimation {
 public:
  // The thread starts here and uses the other members at once, so thread_ has to stay the last one
  // declared: members are initialised in that order.
  explicit ClipAnimation(std::FILE* err) : err_(err), thread_([this] { Run(); }) {}
  ~ClipAnimation() {
    {
      // Setting the flag under the lock keeps it from slipping in between Run's test and its wait,
      // where the wake-up would be lost. The lock must be released again before join, because Run
      // needs it to finish.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Only after the join can no further frame be drawn over the cleared line.
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
  }

 private:
  void Run() {
    constexpr int kWidth = 12;
    std::unique_lock<std::mutex> lock(mutex_);
    for (int frame = 0; !stop_; frame = (frame + 1) % kWidth) {
      char line[64];
      // The two gaps add up to 13 columns in every frame, so the right folder stays put: frame 0
      // pads 1 and 12, frame 11 pads 12 and 1.
      std::snprintf(line, sizeof line, "\r  [#]%*s=%*s[#]", frame + 1, "", kWidth - frame,
                    "");
      std::fputs(line, err_);
      std::fflush(err_);
      // The wait gives up the mutex, which lets the destructor set the flag, and ends early when
      // it does, so closing a clip need not sit out the 120 ms.
      wake_.wait_for(lock, std::chrono::milliseconds(120), [this] { return stop_; });
    }
  }

  std::FILE* err_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

bool LooksLikeAvi(const std::string& path, const std::string& delivery) {
  // Only a regular file inside the delivery is read: a FIFO would block the
  // run, a device is no clip, and a link could name a file the user who made
  // the delivery may not read.
  bool is_folder = false;
  std::string err;
  const std::string root = RealPath(delivery);
  if (root.empty()) return false;
  const ScopedFd fd = OpenSourceAt(AT_FDCWD, path, path, root, &is_folder, &err);
  if (!fd.valid() || is_folder) return false;
  char head[12] = {};
  // Bytes 4 to 7 hold the RIFF size and are not compared. A file shorter than 12 bytes fails on
  // the read count.
  return ::read(fd.get(), head, sizeof head) == sizeof head &&
         std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

ConsoleWindow::ConsoleWindow(std::string program_folder, std::string program_title,
                             std::FILE* out, std::FILE* err)
    : program_folder_(std::move(program_folder)),
      program_title_(std::move(program_title)),
      out_(out),
      err_(err) {}

// Defined here because destroying clip_ needs the full ClipAnimation type, which the header only
// declares.
ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::MessageBox(std::string_view text, unsigned style,
                               std::optional<std::string_view> title) {
  // Only a missing title falls back to the program's; an empty one is shown empty.
  const std::string_view shown_title = title ? *title : std::string_view(program_title_);
  const bool exclamation = (style & 0xF0) == kMbIconExclamation;
  std::fprintf(err_, "+-- %s%.*s\n", exclamation ? "(!) " : "",
               static_cast<int>(shown_title.size()), shown_title.data());
  std::string_view rest = text;
  while (true) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    std::fprintf(err_, "| %.*s\n", static_cast<int>(line.size()), line.data());
    // Tested after printing, so empty text still gives one line, and text ending in a newline
    // gives a last empty one.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::fputs("+-- [OK]\n", err_);
  std::fflush(err_);
}

std::string ConsoleWindow::LoadString(int id) {
  return std::string(MessageTableText(id));
}

void ConsoleWindow::ShowInstallWindow(const WindowLayout& layout,
                                      InstallWindowEvents* events) {
  events_ = events;
  loaded_ = true;
  std::fprintf(out_, "[%.*s]\n", static_cast<int>(layout.caption.size()),
               layout.caption.data());
  for (const WindowLabel& label : layout.labels) {
    std::fprintf(out_, "  %.*s\n", static_cast<int>(label.text.size()),
                 label.text.data());
  }
  std::fflush(out_);
}

void ConsoleWindow::RunUntilUnloaded() {
  // The window becomes active once, right after it is shown.
  if (loaded_ && events_ != nullptr) events_->Form_Activate();
  // Makes a second call do nothing until a window is shown again, and silences ShowStatus.
  loaded_ = false;
}

void ConsoleWindow::UnloadInstallWindow() {
  CloseClip();
  loaded_ = false;
  events_ = nullptr;
}

bool ConsoleWindow::OpenClip(std::string_view path) {
  // The old animation must end first, or two threads would draw on the same line. It ends even
  // when the new path is then refused.
  CloseClip();
  if (!LooksLikeAvi(NativePath(path), NativePath(program_folder_))) return false;
  // The result tells whether the clip is acceptable, not whether anything is drawn: off a terminal
  // it is still true.
  if (::isatty(::fileno(err_))) clip_ = std::make_unique<ClipAnimation>(err_);
  return true;
}

void ConsoleWindow::CloseClip() { clip_.reset(); }

void ConsoleWindow::ReportError(std::string_view text) {
  std::fprintf(err_, "module-setup: error: %.*s\n", static_cast<int>(text.size()),
               text.data());
  std::fflush(err_);
}

void ConsoleWindow::ShowStatus(std::string_view text) {
  // A terminal cannot take a line back: a new status is printed below the
  // labels, and the label's own text needs no second line.
  if (!loaded_ || text.empty()) return;
  std::fprintf(out_, "  %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(out_);
}
