// module-setup.exe /check: the delivery check, reported on the starting
// console, or in a box with its summary when there is none.
#ifndef PLATFORM_WIN32_CHECK_MODE_H_
#define PLATFORM_WIN32_CHECK_MODE_H_

#include "platform/win32/win32_window.h"
#include "startup/command_line.h"

// Checks line.delivery (empty: the program's folder) and returns the check's
// exit status. With line.log_path, the full report is also written there.
int RunCheckMode(Win32Window& window, const CommandLine& line);

#endif  // PLATFORM_WIN32_CHECK_MODE_H_
