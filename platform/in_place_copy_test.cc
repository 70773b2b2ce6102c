#include "platform/in_place_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/copy_failure_text.h"

namespace {

// A source and a target that answer each look as a case says, and note
// what was asked of them. The copy holds what lands to |must_hold| as both
// layers' copies do.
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
  bool TargetHoldsSource(const KnownContent&, std::string*) override {
    asked.push_back("target");
    return target_holds;
  }
  bool Copy(const KnownContent* must_hold, LandedFile* landed,
            std::string* err) override {
    asked.push_back("copy");
    copied_with_check = must_hold != nullptr;
    if (must_hold && !source_holds) {
      *err = NotTheBytesItMustHoldText(SourceShown());
      return false;
    }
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
  // kMustMatch gives no stamps, as a repair does; kMustMatchStamped gives
  // stamps that vouch for the content, as a sealed reinstall does where the
  // earlier install recorded the sealed bytes.
  enum class Knows { kNothing, kContent, kMustMatch, kMustMatchStamped };
  const struct {
    const char* name;
    Knows knows;
    // |target_holds|: the target holds the source's bytes, and they hash to
    // the known content.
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
       true,
       true,
       false,
       {"stamps"},
       false,
       false},
      {"stamps differ, target holds it: in place, read once",
       Knows::kContent,
       false,
       true,
       true,
       false,
       {"stamps", "open", "target"},
       false,
       false},
      {"stamps differ, target changed: copied",
       Knows::kContent,
       false,
       true,
       false,
       false,
       {"stamps", "open", "target", "copy"},
       true,
       false},
      {"known content into a folder the walk made: looked for all the same",
       Knows::kContent,
       false,
       true,
       false,
       true,
       {"stamps", "open", "target", "copy"},
       true,
       false},
      {"must match, no stamps given: a target that holds it stays, read once",
       Knows::kMustMatch,
       true,
       true,
       true,
       false,
       {"open", "target"},
       false,
       false},
      {"must match, stamps that vouch for it still match: in place unread",
       Knows::kMustMatchStamped,
       true,
       false,
       false,
       false,
       {"stamps"},
       false,
       false},
      {"must match, stamps that vouch for it differ: held to it as it lands",
       Knows::kMustMatchStamped,
       false,
       true,
       false,
       false,
       {"stamps", "open", "target", "copy"},
       true,
       false},
      {"must match, target changed: copied, held to it as it lands",
       Knows::kMustMatch,
       false,
       true,
       false,
       false,
       {"open", "target", "copy"},
       true,
       false},
      {"must match and the source is another file: its copy fails",
       Knows::kMustMatch,
       false,
       false,
       false,
       false,
       {"open", "target", "copy"},
       false,
       true},
      {"must match into a folder the walk made: no look before the copy",
       Knows::kMustMatch,
       false,
       true,
       false,
       true,
       {"open", "copy"},
       true,
       false},
      {"must match into a folder the walk made, the source another file: fails",
       Knows::kMustMatch,
       false,
       false,
       false,
       true,
       {"open", "copy"},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteps steps;
    steps.stamps_match = c.stamps_match;
    steps.source_holds = c.source_holds;
    steps.target_holds = c.target_holds;
    const bool must_match =
        c.knows == Knows::kMustMatch || c.knows == Knows::kMustMatchStamped;
    const KnownContent known{3, std::string(64, 'a'), must_match,
                             c.knows == Knows::kMustMatch ? "" : "stamps"};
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
    // What must hold the known content is held to it as it lands.
    if (c.copies) {
      EXPECT_EQ(steps.copied_with_check, must_match);
    }
  }
}

}  // namespace
