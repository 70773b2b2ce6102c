// Text for the person who started the program from a console: a GUI program
// has no console of its own, so it writes to its redirected output or to the
// console of the process that started it.
#ifndef APP_WIN32_PARENT_CONSOLE_H_
#define APP_WIN32_PARENT_CONSOLE_H_

#include <cstddef>
#include <memory>
#include <string_view>

// Writes |text| (ANSI code page, "\n" line ends) to the program's standard
// output when it was redirected, else to the parent's console. Returns false,
// writing nothing, when there is neither: the caller then shows a box.
bool WriteToParentConsole(std::string_view text);

// The parent's console, attached and open for writing while it lives.
class ParentConsole;

// A line on the parent's console that shows how far a long run has come,
// rewritten in place. Shows nothing when the output is redirected or there
// is no console to attach to. To be made and used on one thread.
class ConsoleProgress {
 public:
  ConsoleProgress();
  // Clears the line and lets the console go.
  ~ConsoleProgress();
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  // Shows |text| in place of what the line showed; empty text clears it and
  // lets the console go, so that WriteToParentConsole can attach again.
  void Show(std::string_view text);

 private:
  std::unique_ptr<ParentConsole> console_;  // while attached
  bool tried_ = false;
  std::size_t shown_ = 0;  // characters on the line now
};

#endif  // APP_WIN32_PARENT_CONSOLE_H_
