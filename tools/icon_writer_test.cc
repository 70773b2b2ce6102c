/*
 * Checks the encoded icon's size and leading fields, then compares every byte with a stored file.
 */
#include "tools/icon_writer.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

TEST(ProgramIcon, TheCommittedIconIsTheOneDrawnHere) {
  const std::string icon = EncodeProgramIcon();
  // Directory, header, palette, 4-bit pixels (16 * 16 / 2), then mask rows padded to 4 bytes.
  EXPECT_EQ(icon.size(), 22u + 40u + 64u + 128u + 64u);
  // Without the explicit length, the string would end at the first zero byte.
  EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(icon[6], 16);  // width
  EXPECT_EQ(icon[8], 16);  // colours
  // Rebuild with: make-icon app/win32/module_setup.ico
  EXPECT_EQ(ReadFile(PROGRAM_ICON_FILE), icon);
}

}  // namespace
