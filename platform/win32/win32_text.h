// Texts between the installer (bytes in the system's ANSI code page) and the
// Windows calls that take UTF-16.
#ifndef PLATFORM_WIN32_WIN32_TEXT_H_
#define PLATFORM_WIN32_WIN32_TEXT_H_

#include <string>
#include <string_view>

// Converts ANSI code-page text to UTF-16.
std::wstring Widen(std::string_view text);
// Converts UTF-16 to the ANSI code page (unmappable characters become '?').
std::string Narrow(std::wstring_view text);

// |name| as the file system compares names: each character in capitals by
// the system's own table, not by any language's rules.
std::wstring SystemFolded(std::wstring_view name);
// An installer path as a Windows path: "/" and "\" both separate, a run of
// separators reads as one, and "." and ".." are resolved. An absolute path
// (drive or UNC) becomes a "\\?\" path, which the file system takes
// literally: names keep trailing blanks and dots, and MAX_PATH does not apply.
std::wstring WinPath(std::string_view path);
// |path| made absolute against the current folder, as a person would type
// it (no "\\?\" prefix); |path| itself when the system cannot say.
std::wstring FullPath(std::wstring_view path);
// A Windows path as a person would write it, for messages: without the "\\?\"
// prefix that WinPath adds.
std::string ShownPath(std::wstring_view path);
// |argument| as one argument of a command line, which CommandLineToArgvW
// (and the C runtime) gives back as it was: in double quotes, a quote inside
// escaped as \", and the backslashes just before one, or before the closing
// quote, doubled.
std::wstring QuotedArgument(std::wstring_view argument);
// The system's text for an error code, without the final line break, and
// the code: "Access is denied. (error 5)".
std::string ErrorText(unsigned long code);

#endif  // PLATFORM_WIN32_WIN32_TEXT_H_
