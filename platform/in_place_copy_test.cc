#include "platform/in_place_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/copy_failure_text.h"

namespace {

// A source and a target that answer each look as a case says, and note
// what was asked of them.
class FakeSteps : public InPlaceSteps {
 public:
  bool stamps_match = false, source_holds = false, target_holds = false;
  std::vector<std::string> asked;
  bool copied_with_check = false;

  bool LookAsStamped(const KnownContent&) override {
    asked.push_back("stamps");
    return stamps_match;
  }
  bool OpenSource(std::string*) override {
    asked.push_back("open");
    return true;
  }
  bool SourceHolds(const KnownContent&) override {
    asked.push_back("source");
    return source_holds;
  }
  bool TargetHoldsSource(const KnownContent&, bool hash, std::string*) override {
    asked.push_back(hash ? "target, hashed" : "target");
    return target_holds;
  }
  bool Copy(const KnownContent* must_hold, LandedFile* landed, std::string*) override {
    asked.push_back("copy");
    copied_with_check = must_hold != nullptr;
    landed->size = 3;
    return true;
  }
  std::string SourceShown() override { return "from.txt"; }
};

struct Heard : CopyObserver {
  std::vector<CopyOutcome> outcomes;
  void FileCopied(std::string_view, std::uint64_t, std::string_view, CopyOutcome outcome,
                  std::string_view) override {
    outcomes.push_back(outcome);
  }
  void FolderCreated(std::string_view) override {}
};

// What is looked at, in which order, and what is decided, for each kind of
// knowledge of the target: the rule both layers copy one file by.
TEST(CopyUnlessInPlace, LooksOnlyAsFarAsItMustAndDecidesAsTheRuleSays) {
  enum class Knows { kNothing, kContent, kMustMatch, kMustMatchReadOnce };
  const struct {
    const char* name;
    Knows knows;
    bool stamps_match, source_holds, target_holds, fresh_target;
    std::vector<std::string> asked;
    bool copies;  // false: fails, or stays in place
    bool fails;
  } cases[] = {
      {"nothing known: copied",
       Knows::kNothing,
       false,
       false,
       false,
       false,
       {"open", "copy"},
       true,
       false},
      {"stamps still match: in place unread",
       Knows::kContent,
       true,
       false,
       false,
       false,
       {"stamps"},
       false,
       false},
      {"stamps differ, target holds it: in place, read once",
       Knows::kContent,
       false,
       false,
       true,
       false,
       {"stamps", "open", "target, hashed"},
       false,
       false},
      {"stamps differ, target changed: copied",
       Knows::kContent,
       false,
       false,
       false,
       false,
       {"stamps", "open", "target, hashed", "copy"},
       true,
       false},
      {"must match: stamps are not enough, the source is read first",
       Knows::kMustMatch,
       true,
       true,
       true,
       false,
       {"open", "source", "target"},
       false,
       false},
      {"must match and the source is another file: fails",
       Knows::kMustMatch,
       false,
       false,
       true,
       false,
       {"open", "source"},
       false,
       true},
      {"read once: the source is not read beforehand",
       Knows::kMustMatchReadOnce,
       false,
       false,
       false,
       false,
       {"stamps", "open", "target, hashed", "copy"},
       true,
       false},
      {"read once, stamps that vouch for the content still match: in place unread",
       Knows::kMustMatchReadOnce,
       true,
       false,
       false,
       false,
       {"stamps"},
       false,
       false},
      {"read once into a folder the walk made: no look at all",
       Knows::kMustMatchReadOnce,
       false,
       false,
       false,
       true,
       {"open", "copy"},
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteps steps;
    steps.stamps_match = c.stamps_match;
    steps.source_holds = c.source_holds;
    steps.target_holds = c.target_holds;
    KnownContent known{3, std::string(64, 'a'), c.knows != Knows::kContent, "stamps"};
    known.read_once = c.knows == Knows::kMustMatchReadOnce;
    Heard heard;
    CopyReports reports;
    reports.Set(&heard);
    std::string err;
    const bool ok = CopyUnlessInPlace(steps, reports, "a.txt",
                                      c.knows == Knows::kNothing ? nullptr : &known,
                                      c.fresh_target, &err);
    EXPECT_EQ(steps.asked, c.asked);
    EXPECT_EQ(ok, !c.fails) << err;
    if (c.fails) {
      EXPECT_EQ(err, NotTheBytesItMustHoldText("from.txt"));
      EXPECT_TRUE(heard.outcomes.empty());
      continue;
    }
    ASSERT_EQ(heard.outcomes.size(), 1u);
    EXPECT_EQ(heard.outcomes[0] != CopyOutcome::kUnchanged, c.copies);
    // What must be the installed file is held to it as it lands.
    if (c.copies) {
      EXPECT_EQ(steps.copied_with_check,
                c.knows == Knows::kMustMatch || c.knows == Knows::kMustMatchReadOnce);
    }
  }
}

}  // namespace
