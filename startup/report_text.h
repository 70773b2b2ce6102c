// Texts for reports that people and scripts read: names, which are in the
// ANSI code page, as UTF-8.
#ifndef STARTUP_REPORT_TEXT_H_
#define STARTUP_REPORT_TEXT_H_

#include <string>
#include <string_view>

// |text| (Windows-1252) as UTF-8.
std::string Utf8FromAnsi(std::string_view text);

// |text| (Windows-1252) as a JSON string, quotes included.
std::string JsonString(std::string_view text);

#endif  // STARTUP_REPORT_TEXT_H_
