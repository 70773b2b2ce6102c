#include "install/content_copy.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

class CopyContentFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    f_.state.ProductFolder = f_.product_text();
    f_.Delivery("Media/cover.bmp", "cover");
    f_.Delivery("Media/video/intro.dat", "intro");
  }
  void Copy(std::vector<std::string> folders, int index = 0) {
    f_.state.ContentFolders = std::move(folders);
    CopyContentFolder(f_.state, f_.platform, DeliveryOf(f_.platform), index);
  }
  InstallFixture f_;
};

TEST_F(CopyContentFolderTest, CopiesTheFolderWithItsSubfolders) {
  Copy({"Media"});
  EXPECT_EQ(ReadTree(f_.product / "Media"), ReadTree(f_.delivery / "Media"));
  EXPECT_TRUE(f_.state.FailedItems.empty());
}

TEST_F(CopyContentFolderTest, MissingFolderCopiesNothingQuietly) {
  Copy({"Nowhere"});
  EXPECT_FALSE(fs::exists(f_.product / "Nowhere"));
  EXPECT_TRUE(f_.state.FailedItems.empty());
}

TEST_F(CopyContentFolderTest, EmptyNameAndIndexOutOfRangeCopyNothing) {
  Copy({""});
  Copy({"Media"}, 1);
  Copy({"Media"}, -1);
  EXPECT_EQ(ReadTree(f_.product).size(), 1u);  // the executable only
  EXPECT_TRUE(f_.state.FailedItems.empty());
}

// Names are read as Windows reads them, so both programs make the same tree:
// leading blanks stay, trailing dots and blanks go, device names are no folder.
TEST_F(CopyContentFolderTest, NamesResolveAsOnWindows) {
  f_.Delivery(" Lessons/a.txt", "a");
  for (const char* name : {"Media ", "Media.", " Lessons . ", "Media\\video. "}) {
    Copy({name});
  }
  EXPECT_EQ(ReadTree(f_.product / "Media"), ReadTree(f_.delivery / "Media"));
  EXPECT_EQ(ReadFile(f_.product / " Lessons" / "a.txt"), "a");
  for (const auto& [rel, content] : ReadTree(f_.product)) {
    EXPECT_FALSE(rel.ends_with(' ') || rel.ends_with('.')) << rel;
  }
  EXPECT_TRUE(f_.state.FailedItems.empty());
  f_.Delivery("con/a.txt", "a");
  Copy({"con"});
  Copy({"Media\\LPT1.txt"});
  EXPECT_EQ(
      f_.state.FailedItems,
      (std::vector<std::string>{
          "content folder \"con\" (\"con\" is a device name, not a file or folder)",
          "content folder \"Media\\LPT1.txt\" (\"LPT1.txt\" is a device name, not a "
          "file or folder)"}));
  EXPECT_FALSE(fs::exists(f_.product / "con"));
  // A NUL byte would end the box's text there and hide the rest of the list.
  f_.state.FailedItems.clear();
  Copy({std::string("Me\0dia", 6)});
  EXPECT_EQ(f_.state.FailedItems,
            (std::vector<std::string>{
                "content folder \"Me\\0dia\" (the name reaches outside its folder)"}));
}

TEST_F(CopyContentFolderTest, ReplacesFilesAndKeepsOthers) {
  WriteFile(f_.product / "Media" / "cover.bmp", "old cover");
  WriteFile(f_.product / "Media" / "mine.txt", "mine");
  Copy({"Media"});
  EXPECT_EQ(ReadFile(f_.product / "Media" / "cover.bmp"), "cover");
  EXPECT_EQ(ReadFile(f_.product / "Media" / "mine.txt"), "mine");
}

TEST_F(CopyContentFolderTest, ProductFolderWithoutSeparatorStillReceivesTheFolder) {
  f_.state.ContentFolders = {"Media"};
  f_.state.ProductFolder = f_.product.string();
  CopyContentFolder(f_.state, f_.platform, DeliveryOf(f_.platform), 0);
  EXPECT_TRUE(fs::exists(f_.product / "Media" / "cover.bmp"));
  EXPECT_FALSE(fs::exists(f_.dir / "productMedia"));
}

TEST_F(CopyContentFolderTest, NamesReachingOutsideAreTalliedAndNotUsed) {
  f_.Delivery("../outside/x.txt", "x");  // a folder beside the delivery
  for (const std::string name : {"..\\outside", "../outside", "Media\\..\\..\\outside",
                                 "/etc", "\\\\server\\share", "C:\\x", "."}) {
    f_.state.FailedItems.clear();
    Copy({name});
    ASSERT_EQ(f_.state.FailedItems.size(), 1u) << name;
    EXPECT_EQ(f_.state.FailedItems[0],
              "content folder \"" + name + "\" (the name reaches outside its folder)");
  }
  EXPECT_FALSE(fs::exists(f_.dir / "product" / "x.txt"));
  EXPECT_FALSE(fs::exists(f_.dir / "outside" / "Media"));
  EXPECT_EQ(f_.log, std::vector<std::string>{});  // no copy was even tried
}

TEST_F(CopyContentFolderTest, FailedCopyIsTalliedAndKeepsWhatWasCopied) {
  // A file where a subfolder must go: that part fails, the rest is copied.
  WriteFile(f_.product / "Media" / "video", "a file in the way");
  Copy({"Media"});
  ASSERT_EQ(f_.state.FailedItems.size(), 1u);
  EXPECT_EQ(f_.state.FailedItems[0].rfind("content folder \"Media\" (", 0), 0u)
      << f_.state.FailedItems[0];
  EXPECT_EQ(ReadFile(f_.product / "Media" / "cover.bmp"), "cover");
}

TEST_F(CopyContentFolderTest, CopyingTwiceGivesTheSameTree) {
  Copy({"Media"});
  Copy({"Media"});
  EXPECT_EQ(ReadTree(f_.product / "Media"), ReadTree(f_.delivery / "Media"));
}

}  // namespace
