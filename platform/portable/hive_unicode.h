// The Unicode form of a registry export ("Windows Registry Editor Version
// 5.00", in UTF-16LE with a byte order mark or in UTF-8), which current
// Windows writes with regedit /e and reg export. The hive itself holds
// REGEDIT4 text in the ANSI code page (Windows-1252); these turn one form
// into the other, so that a hive read in the Unicode form is written back in
// it.
#ifndef PLATFORM_PORTABLE_HIVE_UNICODE_H_
#define PLATFORM_PORTABLE_HIVE_UNICODE_H_

#include <string>
#include <string_view>

enum class HiveForm {
  kRegedit4,       // "REGEDIT4", ANSI code page
  kRegedit5Utf8,   // "Windows Registry Editor Version 5.00", UTF-8
  kRegedit5Utf16,  // the same in UTF-16LE with a byte order mark
};

// |text| in any of the forms as REGEDIT4 text, telling which form it was in.
// In the Unicode form, characters outside the ANSI code page read as "?",
// and the UTF-16 data of hex(1), hex(2) and hex(7) values as ANSI bytes.
std::string ToRegedit4(std::string_view text, HiveForm* form);

// REGEDIT4 |text| in |form|: the reverse of ToRegedit4.
std::string FromRegedit4(std::string_view text, HiveForm form);

#endif  // PLATFORM_PORTABLE_HIVE_UNICODE_H_
