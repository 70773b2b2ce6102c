/*
 * Runs the path functions over tables of accepted and refused names. The tables mark the borders
 * of each rule by setting near misses beside real cases, such as COM10 beside COM1. No files are
 * needed, because the tested functions only work on text.
 */
#include "manifest/install_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(StaysInsideFolder, Names) {
  // Dots are harmless beside other characters, as in "..a" and "a..b", and a colon is refused only
  // in second place, so "name:stream" passes.
  for (std::string_view ok : {"Media", "Media Files", " spaced ", "a\\b", "a/b/c", "a..b",
                              "..a", "a.", "x\\.hidden", "name:stream"}) {
    EXPECT_TRUE(StaysInsideFolder(ok)) << ok;
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the whole of "a\0b": converted from a plain literal, the view would end at
  // the NUL and hold only "a".
  for (std::string_view bad : std::initializer_list<std::string_view>{
           ""sv,          "..",       "..\\x",     "a\\..\\..\\x",
           "a/../b",      "\\abs",    "/abs",      "\\\\server\\share",
           "C:\\Windows", "c:rel",    "1:x",       ".",
           " ",           "a\\  \\b", "a\\.\\",    "...",
           ". .",         ".. ",      "a\\.. \\b", "a\0b"sv,
           "\\",          "//"}) {
    EXPECT_FALSE(StaysInsideFolder(bad)) << bad;
  }
}

TEST(ResolveName, AsWindowsReadsIt) {
  struct Case {
    std::string_view name, resolved;
  };
  // Only the end of a part is trimmed, so " Media" keeps its blank; "a .\b. /c" is trimmed in each
  // part and joined with "\".
  for (const Case& c : {Case{"Media", "Media"}, Case{"Media ", "Media"},
                        Case{"Media.", "Media"}, Case{"Media. . ", "Media"},
                        Case{" Media", " Media"}, Case{"a .\\b. /c", "a\\b\\c"},
                        Case{"a\\\\b", "a\\b"}, Case{"About x.txt", "About x.txt"},
                        Case{"CONSOLE", "CONSOLE"}, Case{"COM10", "COM10"},
                        Case{"About CON.txt", "About CON.txt"}, Case{"LPT0", "LPT0"}}) {
    std::string resolved, why;
    EXPECT_TRUE(ResolveName(c.name, &resolved, &why)) << c.name << ": " << why;
    EXPECT_EQ(resolved, c.resolved) << c.name;
  }
  // A device counts in any letter case, in any part and with any extension. The bytes B9 and B2
  // are superscript digits in the Windows Latin code page.
  for (std::string_view device :
       {"CON", "con", "Nul", "AUX.txt", "prn.a.b", "COM1", "lpt9", "Com1 .x", "x\\NUL",
        "nul\\x", "AUX .txt.", "CON:", "nul:x", "CONIN$", "conout$.txt", "COM\xB9",
        "LPT\xB2"}) {
    std::string resolved, why;
    EXPECT_FALSE(ResolveName(device, &resolved, &why)) << device;
    // Checking the text as well shows that the name failed as a device, not for reaching outside
    // its folder.
    EXPECT_NE(why.find("is a device name"), std::string::npos) << device;
  }
  std::string resolved, why;
  EXPECT_FALSE(ResolveName("..\\x", &resolved, &why));
  EXPECT_EQ(why, "the name reaches outside its folder");
}

TEST(InProductFolder, PutsExactlyOneSeparatorWhereNeeded) {
  EXPECT_EQ(InProductFolder("C:\\P\\", "About"), "C:\\P\\About");
  EXPECT_EQ(InProductFolder("C:\\P", "About"), "C:\\P\\About");
  EXPECT_EQ(InProductFolder("/p/", "About"), "/p/About");
}

}  // namespace
