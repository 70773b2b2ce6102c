// module-setup.exe /check: the delivery check on the Win32 layer, reported on
// the starting console, or in a box with its summary when there is none.
#ifndef APP_WIN32_CHECK_MODE_H_
#define APP_WIN32_CHECK_MODE_H_

#include <string>
#include <string_view>

#include "platform/win32/win32_window.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"

// Checks |delivery| on ports that only read; |report| and |summary| as
// RunCheck gives them.
CheckExitCode CheckOnWindows(Win32Window& window, const CommandLine& line,
                             std::string_view delivery, std::string* report,
                             std::string* summary);

// Writes |report| to the starting console; without one, shows |summary| in a
// box, and where the full report went. |log_problem| says why the log asked
// for could not be written (empty: it was, or none was asked for).
void ShowWindowsCheckReport(Win32Window& window, const CommandLine& line,
                            std::string_view delivery, std::string_view report,
                            std::string_view summary, CheckExitCode status,
                            std::string_view log_problem);

#endif  // APP_WIN32_CHECK_MODE_H_
