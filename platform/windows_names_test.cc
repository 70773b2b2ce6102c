/*
 * Runs tables of names through WindowsNameProblem and MayBeShortName and compares each answer with
 * the row's; the wording of a problem is not compared.
 */
#include "platform/windows_names.h"

#include <gtest/gtest.h>

namespace {

// Rows stand on both sides of a limit: 255 characters pass, 256 do not. The row with a zero byte
// states its length, 8, because the bare literal would end at "nul" and be refused as a device
// instead.
TEST(WindowsNames, HoldsEveryNameToWhatWindowsCanMake) {
  const struct {
    std::string name;
    bool makes;
  } cases[] = {
      {"lesson 1.txt", true},
      {"\xC9t\xE9.txt", true},  // Windows-1252 letters
      {"...hidden", true},
      {"con.txt.bak", false},
      {"CON", false},
      {"nul.html", false},
      {"Aux .txt", false},
      {"com1", false},
      {"LPT9.log", false},
      {"com\xB9.txt", false},  // the code page's superscript one
      {"com0", true},
      {"console", true},
      {"conin$", false},
      {"draft.", false},
      {"Part 2 ", false},
      {"Q&A: Part 1.pdf", false},
      {"What now?.txt", false},
      {"a*b.txt", false},
      {"a\\b", false},
      {"a/b", false},
      {"<x>", false},
      {"pipe|", false},
      {"q\"uote", false},
      {"Icon\r", false},
      {std::string("nul\0byte", 8), false},
      {"", false},
      {std::string(255, 'n'), true},
      {std::string(256, 'n'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsNameProblem(c.name).empty(), c.makes) << "\"" << c.name << "\"";
  }
}

// "backup~" counts although no digit follows the tilde, since only the form is judged.
// "~$notes.docx" and "readme.txt~" fail on four characters after the dot, "a.b~c.d" on its second
// dot.
TEST(MayBeShortName, TheFormsWindowsGivesShortNames) {
  const struct {
    std::string name;
    bool short_form;
  } cases[] = {
      {"MODULE~1.KEP", true},    {"_MOD~FR5.KEP", true}, {"ABOUTI~1.TXT", true},
      {"PROGRA~1", true},        {"a~b", true},          {"about~1.txt", true},
      {"MODULE~1.KEPT", false},  // a four-letter extension is a long name
      {"MODULES~12.TXT", false}, {"a.b~c.d", false},     {"cover.bmp", false},
      {"~$notes.docx", false},   {"backup~", true},      {"readme.txt~", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayBeShortName(c.name), c.short_form) << "\"" << c.name << "\"";
  }
}

}  // namespace
