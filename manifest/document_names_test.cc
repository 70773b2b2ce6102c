/*
 * Checks both directions of the naming rules with tables of names, each run under a trace that
 * shows the failing entry. The Trademark table varies one part of a good name at a time; the
 * folder table pairs each folder with names of its own and of other kinds.
 */
#include "manifest/document_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The check finds a Trademark series' stranded documents by their number:
// only a name the install itself forms has one.
TEST(TrademarkNumberOf, ReadsTheNumberOfANameTheInstallForms) {
  // No number means refusal, so "Intro_01" and "Intro_100000" must give nullopt rather than 1 or
  // 100000.
  const struct {
    const char* file;
    std::optional<int> number;
  } cases[] = {
      {"Trademark Intro_1.txm", 1},
      {"Trademark Intro_32767.txm", 32767},
      {"Trademark Intro_99999.txm", 99999},  // past the series' end, still its form
      {"Trademark Intro_100000.txm", std::nullopt},
      {"Trademark Intro_01.txm", std::nullopt},
      {"Trademark Intro_.txm", std::nullopt},
      {"Trademark Intro_1a.txm", std::nullopt},
      {"Trademark Intro_1.txt", std::nullopt},
      {"Trademark Intro 1.txm", std::nullopt},
      {"Trademark Intro2_1.txm", std::nullopt},
      {"About Intro_1.txm", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(TrademarkNumberOf("Intro", c.file), c.number);
  }
  // The round trip ties the reader to the builder: a change to the form of only one of them fails
  // here.
  EXPECT_EQ(TrademarkNumberOf("Intro", TrademarkDocumentName("Intro", 12)), 12);
}

TEST(IsDocumentName, TakesEachFolderItsOwnKinds) {
  const struct {
    std::string_view folder;
    const char* file;
    bool document;
  } cases[] = {
      {kAboutFolder, "About Intro.txt", true},
      {kAboutFolder, "Trademark Intro_1.txm", true},
      {kAboutFolder, "About .txt", true},  // an empty course name
      {kAboutFolder, "Glossary Intro.txt", false},
      {kAboutFolder, "AboutIntro.txt", false},
      {kAboutFolder, "About", false},
      {kGlossaryFolder, "Glossary Intro.txt", true},
      {kGlossaryFolder, "About Intro.txt", false},
      {"Media", "About Intro.txt", false},
  };
  // The folder decides as much as the file does: "About Intro.txt" is a document in About but not
  // in Glossary or Media.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "\\" + c.file);
    EXPECT_EQ(IsDocumentName(c.folder, c.file), c.document);
  }
}

}  // namespace
