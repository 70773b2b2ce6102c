// Names compared without regard to case, as Windows compares file names,
// registry keys and value names.
//
// The fold is ASCII only: 'A'-'Z' become 'a'-'z' and every other byte
// stays. Names here are bytes in the ANSI code page, whose other letters
// this cannot fold without knowing the page, so two names that differ only
// in the case of such a letter count as two here, while Windows' own table
// (its file systems' upcase table, RtlUpcaseUnicodeString) takes them for
// one. Everything outside the Windows layer folds with this, so that the
// record, the journal, the seal, the check and the portable hive all agree
// on which names are one. The Windows layer, comparing wide names the
// system handed it with names the system holds, folds by the system's table
// instead (SystemFolded, platform/win32/win32_text.h).
#ifndef PLATFORM_CASE_FOLD_H_
#define PLATFORM_CASE_FOLD_H_

#include <string>
#include <string_view>

// |c| folded: an ASCII capital as its small letter, any other byte as it is.
constexpr char FoldedChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// |name| with every byte folded by FoldedChar.
std::string FoldedName(std::string_view name);

// Folds |name| in place, keeping its room.
void FoldInPlace(std::string& name);

#endif  // PLATFORM_CASE_FOLD_H_
