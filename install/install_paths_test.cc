/*
 * Checks which relative names stay below a folder and how a name is joined to a folder path, on
 * plain strings with no disk access.
 */
#include "install/install_paths.h"

#include <gtest/gtest.h>

namespace {

// "name:stream" passes because a colon is refused only at index 1, as in "1:x" below.
TEST(StaysInsideFolder, Names) {
  for (std::string_view ok : {"Media", "Media Files", " spaced ", "a\\b", "a/b/c", "a..b",
                              "..a", "a.", "x\\.hidden", "name:stream"}) {
    EXPECT_TRUE(StaysInsideFolder(ok)) << ok;
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL in "a\0b"; a plain literal would be cut to "a", a good name.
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

TEST(InProductFolder, PutsExactlyOneSeparatorWhereNeeded) {
  EXPECT_EQ(InProductFolder("C:\\P\\", "About"), "C:\\P\\About");
  EXPECT_EQ(InProductFolder("C:\\P", "About"), "C:\\P\\About");
  EXPECT_EQ(InProductFolder("/p/", "About"), "/p/About");
}

}  // namespace
