/*
 * Splits each window call by mode: a passive run hands it to the real framework, a quiet run
 * answers it here, and boxes and errors become log lines in both. In a quiet run ShowInstallWindow
 * only stores |events|, and RunUntilUnloaded later activates it, so they must be called in that
 * order.
 */
#include "startup/unattended_window.h"

#include <string>

void UnattendedWindow::MessageBox(std::string_view text, unsigned style,
                                  std::optional<std::string_view> title) {
  // Only the exact style gets the mark. With title "T" and text "x" the line is "box (!): T: x".
  std::string line = style == kMbIconExclamation ? "box (!): " : "box: ";
  if (title) line += std::string(*title) + ": ";
  log_.Line(line + std::string(text));
}

void UnattendedWindow::ShowInstallWindow(const WindowLayout& layout,
                                         InstallWindowEvents* events) {
  if (quiet_) {
    // Not owned: |events| must live until RunUntilUnloaded has used it or the window is unloaded.
    events_ = events;
    return;
  }
  real_.ShowInstallWindow(layout, events);
}

void UnattendedWindow::RunUntilUnloaded() {
  if (!quiet_) {
    real_.RunUntilUnloaded();
    return;
  }
  // Without a window the activation comes at once, and once.
  if (InstallWindowEvents* events = events_) events->Form_Activate();
  // A second call then finds null and activates nothing.
  events_ = nullptr;
}

void UnattendedWindow::UnloadInstallWindow() {
  if (quiet_) {
    events_ = nullptr;
    return;
  }
  real_.UnloadInstallWindow();
}

bool UnattendedWindow::OpenClip(std::string_view path) {
  // A quiet run reports the clip as not opened.
  return quiet_ ? false : real_.OpenClip(path);
}

void UnattendedWindow::CloseClip() {
  if (!quiet_) real_.CloseClip();
}

void UnattendedWindow::ShowStatus(std::string_view text) {
  if (!quiet_) real_.ShowStatus(text);
}

void UnattendedWindow::Yield() {
  if (!quiet_) real_.Yield();
}

void UnattendedWindow::ReportError(std::string_view text) {
  // The framework's own report may be a box that waits: the log holds it.
  log_.Line("error: " + std::string(text));
}
