#include "platform/case_fold.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseFold, FoldsAsciiCapitalsAndLeavesEveryOtherByte) {
  const struct {
    std::string name, folded;
  } cases[] = {
      {"SOFTWARE\\Quendrel\\Velmoric 1.0", "software\\quendrel\\velmoric 1.0"},
      {"already small", "already small"},
      // The neighbours of the letters in ASCII are no letters.
      {"@AZ[`az{", "@az[`az{"},
      // Code-page letters stay as they are: the ANSI page is not known here.
      {"\xC9T\xC9.TXT", "\xC9t\xC9.txt"},
      {"\xE9t\xE9", "\xE9t\xE9"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldedName(c.name), c.folded) << "\"" << c.name << "\"";
    std::string in_place = c.name;
    FoldInPlace(in_place);
    EXPECT_EQ(in_place, c.folded);
  }
  // Names that differ in a code-page letter's case alone stay two names.
  EXPECT_NE(FoldedName("\xC9t\xE9"), FoldedName("\xE9t\xE9"));
}

}  // namespace
