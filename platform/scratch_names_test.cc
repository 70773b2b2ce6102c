#include "platform/scratch_names.h"

#include <gtest/gtest.h>

namespace {

// A token read back from a journal becomes part of a name pattern: only
// what a run could have made is one.
TEST(IsRunToken, TakesOnlyWhatARunMakes) {
  EXPECT_TRUE(IsRunToken(NewRunToken(4194303)));
  EXPECT_TRUE(IsRunToken("18154"));  // an earlier journal's process id alone
  for (const char* text :
       {"", "*", "x\\..\\*", "../x", "12-", "12-53618ef61f54e6b", "12-53618EF61F54E6B6",
        "12-53618ef61f54e6b6-0", "-53618ef61f54e6b6",
        "123456789012345678901-53618ef61f54e6b6"}) {
    EXPECT_FALSE(IsRunToken(text)) << text;
  }
}

TEST(IsScratchName, EveryCaseOfTheStart) {
  EXPECT_TRUE(IsScratchName(".module-setup-1-0.part"));
  EXPECT_TRUE(IsScratchName(".MODULE-SETUP-x"));
  EXPECT_FALSE(IsScratchName(".module-setup"));
  EXPECT_FALSE(IsScratchName("module-setup-1-0.part"));
  EXPECT_FALSE(IsScratchName("a.module-setup-1"));
}

}  // namespace
