// Text for the person who started the program from a console: a GUI program
// has no console of its own, so it writes to its redirected output or to the
// console of the process that started it.
#ifndef PLATFORM_WIN32_PARENT_CONSOLE_H_
#define PLATFORM_WIN32_PARENT_CONSOLE_H_

#include <string_view>

// Writes |text| (ANSI code page, "\n" line ends) to the program's standard
// output when it was redirected, else to the parent's console. Returns false,
// writing nothing, when there is neither: the caller then shows a box.
bool WriteToParentConsole(std::string_view text);

#endif  // PLATFORM_WIN32_PARENT_CONSOLE_H_
