#include "install/document_copy.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/test_support.h"

namespace {

class DocumentCopyTest : public testing::Test {
 protected:
  void SetUp() override { f_.state.ProductFolder = f_.product_text(); }
  void CopyCourse(const std::string& name) {
    f_.state.ModuleNames = {name};
    CopyAboutDocuments(f_.state, f_.platform, DeliveryOf(f_.platform), 0);
    CopyGlossaryDocument(f_.state, f_.platform, DeliveryOf(f_.platform), 0);
  }
  std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(f_.product / folder)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  InstallFixture f_;
};

struct SeriesCase {
  std::string name;
  std::vector<int> present;
  std::vector<int> copied;
  friend void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }
};

class TrademarkSeriesTest : public DocumentCopyTest,
                            public testing::WithParamInterface<SeriesCase> {};

TEST_P(TrademarkSeriesTest, CopiesUpToTheFirstMissingNumber) {
  for (int n : GetParam().present) {
    f_.Delivery("Trademark C_" + std::to_string(n) + ".txm", "tm" + std::to_string(n));
  }
  CopyCourse("C");
  std::set<std::string> expected;
  for (int n : GetParam().copied)
    expected.insert("Trademark C_" + std::to_string(n) + ".txm");
  EXPECT_EQ(Files("About"), expected);
  for (int n : GetParam().copied) {
    EXPECT_EQ(
        ReadFile(f_.product / "About" / ("Trademark C_" + std::to_string(n) + ".txm")),
        "tm" + std::to_string(n));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Series, TrademarkSeriesTest,
    testing::Values(SeriesCase{"Complete", {1, 2, 3}, {1, 2, 3}},
                    SeriesCase{"Gap", {1, 2, 4}, {1, 2}}, SeriesCase{"NoFirst", {2}, {}},
                    SeriesCase{"Twelve",
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                    SeriesCase{"NoLeadingZeros",
                               {1, 2, 3, 4, 5, 6, 7, 8, 9},
                               {1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const auto& info) { return info.param.name; });

TEST_F(DocumentCopyTest, LeadingZeroNumbersAreNotPartOfTheSeries) {
  f_.Delivery("Trademark C_01.txm", "x");
  CopyCourse("C");
  EXPECT_EQ(Files("About"), std::set<std::string>{});
}

TEST_F(DocumentCopyTest, CourseWithoutDocumentsStillGetsBothFolders) {
  CopyCourse("Nothing");
  EXPECT_TRUE(fs::is_directory(f_.product / "About"));
  EXPECT_TRUE(fs::is_directory(f_.product / "Glossary"));
  EXPECT_EQ(Files("About"), std::set<std::string>{});
  EXPECT_TRUE(f_.state.FailedItems.empty());
}

TEST_F(DocumentCopyTest, NamesWithSpacesAndExistingFolders) {
  WriteFile(f_.product / "About" / "mine.txt", "mine");
  WriteFile(f_.product / "Glossary" / "Glossary Two Words.txt", "old");
  f_.Delivery("About Two Words.txt", "about");
  f_.Delivery("Glossary Two Words.txt", "glossary");
  CopyCourse("Two Words");
  EXPECT_EQ(Files("About"), (std::set<std::string>{"About Two Words.txt", "mine.txt"}));
  EXPECT_EQ(ReadFile(f_.product / "About" / "About Two Words.txt"), "about");
  EXPECT_EQ(ReadFile(f_.product / "Glossary" / "Glossary Two Words.txt"), "glossary");
  // The folders were there already: not created again.
  for (const std::string& entry : f_.log)
    EXPECT_EQ(entry.find("create folder"), std::string::npos);
}

TEST_F(DocumentCopyTest, ProductFolderWithoutSeparatorKeepsFoldersInside) {
  f_.state.ProductFolder = f_.product.string();
  f_.Delivery("About C.txt", "a");
  f_.Delivery("Glossary C.txt", "g");
  CopyCourse("C");
  EXPECT_EQ(ReadFile(f_.product / "About" / "About C.txt"), "a");
  EXPECT_EQ(ReadFile(f_.product / "Glossary" / "Glossary C.txt"), "g");
  EXPECT_FALSE(fs::exists(f_.dir / "productAbout"));
}

TEST_F(DocumentCopyTest, CourseNameReachingOutsideIsTalliedAndNotUsed) {
  WriteFile(f_.dir / "About x.txt", "outside");
  CopyCourse("..\\..\\x");
  EXPECT_EQ(f_.state.FailedItems,
            (std::vector<std::string>{
                "About and Trademark documents of course \"..\\..\\x\" (the name reaches "
                "outside its folder)",
                "Glossary document of course \"..\\..\\x\" (the name reaches outside its "
                "folder)"}));
  EXPECT_EQ(Files("About"), std::set<std::string>{});
}

TEST_F(DocumentCopyTest, FailuresAreTalliedAndTheNextStepRuns) {
  f_.Delivery("About C.txt", "a");
  f_.Delivery("Trademark C_1.txm", "1");
  f_.Delivery("Trademark C_2.txm", "2");
  fs::create_directories(f_.product / "About" / "About C.txt");  // a folder in the way
  WriteFile(f_.product / "Glossary", "a file where the folder goes");
  f_.Delivery("Glossary C.txt", "g");
  CopyCourse("C");
  ASSERT_EQ(f_.state.FailedItems.size(), 3u);
  EXPECT_EQ(f_.state.FailedItems[0].rfind("document \"About C.txt\" (", 0), 0u);
  EXPECT_EQ(f_.state.FailedItems[1].rfind("Glossary folder (", 0), 0u);
  EXPECT_EQ(f_.state.FailedItems[2].rfind("document \"Glossary C.txt\" (", 0), 0u);
  // The series still ran after the About document failed.
  EXPECT_EQ(ReadFile(f_.product / "About" / "Trademark C_2.txm"), "2");
}

TEST_F(DocumentCopyTest, IndexOutOfRangeCopiesNothing) {
  f_.Delivery("About .txt", "odd");
  f_.state.ModuleNames = {"C"};
  CopyAboutDocuments(f_.state, f_.platform, DeliveryOf(f_.platform), 5);
  EXPECT_EQ(Files("About"), std::set<std::string>{});
}

}  // namespace
