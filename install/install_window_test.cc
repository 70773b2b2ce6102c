#include "install/install_window.h"

#include <gtest/gtest.h>

namespace {

// Label3 starts at 120 and is 6375 wide, so it ends at 6495, beyond the client width of 4680.
TEST(InstallWindowLayout, MatchesTheDesign) {
  const WindowLayout& layout = Module_Insertion_v2::Layout();
  EXPECT_EQ(layout.caption, "Velmoric");
  EXPECT_EQ(layout.client_width, 4680);
  EXPECT_EQ(layout.client_height, 2370);
  EXPECT_EQ(layout.background, 0xFFFFFFu);
  ASSERT_EQ(layout.labels.size(), 2u);
  EXPECT_EQ(layout.labels[0].text, "Installing.......");
  EXPECT_EQ(layout.labels[1].text, "Copying files");
  // Label3 runs past the client area's right edge.
  EXPECT_GT(layout.labels[0].left + layout.labels[0].width, layout.client_width);
}

}  // namespace
