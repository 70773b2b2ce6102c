// The names Windows can give a file or folder. Both layers hold every name
// they copy to these rules, so that the portable program makes the tree the
// Windows program would, and a delivery check reports what Windows refuses.
#ifndef PLATFORM_WINDOWS_NAMES_H_
#define PLATFORM_WINDOWS_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

// The longest name of one file or folder, in characters (the ANSI code page
// gives one per byte).
inline constexpr std::size_t kMaxWindowsName = 255;

// Whether Windows opens the device |name| names instead of a file: its base
// (before the first dot or colon, blanks before that dropped) is CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1-9 or LPT1-9 (with the code page's
// superscript 1, 2 and 3 as well), whatever the case and extension.
bool IsDeviceName(std::string_view name);

// Whether |name| has the form of a short (8.3) name that Windows makes for
// a long one: at most eight characters, then at most one dot and three
// more, with a "~" among them. Windows finds a file under its short name as
// under its long one, so such a name may be another file's.
bool MayBeShortName(std::string_view name);

// Why Windows cannot make a file or folder called |name| (one name, no
// separators): empty, longer than kMaxWindowsName, a character it does not
// allow (<>:"/\|?* or a control character), a final dot or blank, which it
// drops, or a device name. Empty text when it can.
std::string WindowsNameProblem(std::string_view name);

#endif  // PLATFORM_WINDOWS_NAMES_H_
