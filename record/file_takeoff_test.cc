#include "record/file_takeoff.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <optional>
#include <vector>

#include "platform/scratch_names.h"
#include "platform/sha256.h"
#include "tests/test_support.h"

namespace {

TEST(DecideFileFate, EachStandingHasOneFate) {
  struct Case {
    const char* what;
    FileStanding standing;
    FileFate fate;
  };
  const std::vector<Case> cases = {
      {"held by none, nothing before", {}, FileFate::kRemove},
      // What a user's file was replaced by goes, and so do bytes kept of an
      // earlier edition of the same delivery.
      {"held by none, a copy kept", {.kept = true}, FileFate::kRemove},
      {"there before, not kept", {.found = true}, FileFate::kKeepFound},
      {"there before, kept", {.found = true, .kept = true}, FileFate::kPutBack},
      {"held by another delivery", {.held = true}, FileFate::kKeepHeld},
      {"held, and there before it", {.found = true, .held = true}, FileFate::kKeepHeld},
      {"held, kept, handed over", {.held = true, .kept = true}, FileFate::kHandOver},
      {"held, there before it, kept",
       {.found = true, .held = true, .kept = true},
       FileFate::kHandOver},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideFileFate(c.standing), c.fate) << c.what;
  }
}

// A file of the delivery "ours" in the product folder, as its install left
// it, and what the run then finds.
class TakeOffScene : public testing::Test {
 protected:
  static constexpr const char* kInstalled = "installed bytes";
  RecordedFile File() const {
    return {"sub\\f.txt", std::string(kInstalled).size(), Sha256Hex(kInstalled)};
  }
  fs::path At(const std::string& name) const { return f_.product / "sub" / name; }
  fs::path Kept(std::string_view id) const { return At(KeptName(id, "f.txt")); }
  TakeOff Take(bool put_back) {
    const RecordedFile file = File();
    FileFacts facts;
    std::string err;
    return TakeOffFile(f_.platform, f_.product_text(), file.path, file.size, file.sha256,
                       "", "ours", put_back, &facts, &err);
  }
  InstallFixture f_;
};

TEST_F(TakeOffScene, WhatItDoesToTheFileAndTheKeptCopy) {
  struct Case {
    const char* what;
    std::string now;                  // in the file when the run comes
    std::optional<std::string> kept;  // what "ours" kept of it
    bool put_back;
    TakeOff done;
    std::optional<std::string> after;  // in the file afterwards
    bool kept_after;
  };
  const std::vector<Case> cases = {
      {"unchanged, removed", kInstalled, std::nullopt, false, TakeOff::kRemoved,
       std::nullopt, false},
      {"unchanged, kept bytes go with it", kInstalled, "before", false, TakeOff::kRemoved,
       std::nullopt, false},
      {"unchanged, put back", kInstalled, "before", true, TakeOff::kPutBack, "before",
       false},
      // A user's edit stays, and so does what was kept, which is theirs too.
      {"changed since installed, put back", "edited", "before", true, TakeOff::kChanged,
       "edited", true},
      {"changed since installed", "edited", std::nullopt, false, TakeOff::kChanged,
       "edited", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(f_.product / "sub");
    WriteFile(At("f.txt"), c.now);
    if (c.kept) WriteFile(Kept("ours"), *c.kept);
    EXPECT_EQ(Take(c.put_back), c.done) << c.what;
    if (c.after) {
      EXPECT_EQ(ReadFile(At("f.txt")), *c.after) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(At("f.txt"))) << c.what;
    }
    EXPECT_EQ(fs::exists(Kept("ours")), c.kept_after) << c.what;
  }
}

TEST_F(TakeOffScene, KeptBytesGoToTheHolderThatNeedsThem) {
  const RecordedFile ours = File();
  RecordedFile same = ours, other = ours;
  other.sha256 = Sha256Hex("their bytes");
  struct Holder {
    const char* id;
    const RecordedFile* file;
    std::optional<std::string> kept;  // what it kept of the file
  };
  struct Case {
    const char* what;
    std::vector<Holder> holders;  // in the store's order
    HandOver done;
    const char* taker;  // whose kept copy holds ours after; null: nobody's
  };
  const std::vector<Case> cases = {
      {"it installed the same bytes", {{"b", &same, std::nullopt}}, HandOver::kDone, "b"},
      {"it installed the same bytes over ours, keeping them",
       {{"b", &same, kInstalled}},
       HandOver::kDone,
       "b"},
      {"it installed the same bytes and keeps an older copy: ours is stale",
       {{"b", &same, "a user's"}},
       HandOver::kDone,
       nullptr},
      {"it kept this delivery's bytes",
       {{"b", &other, kInstalled}},
       HandOver::kDone,
       "b"},
      {"it kept something else", {{"b", &other, "a user's"}}, HandOver::kNoneNeedsIt, ""},
      {"it kept nothing and wrote other bytes",
       {{"b", &other, std::nullopt}},
       HandOver::kNoneNeedsIt,
       ""},
      {"the holder of the same bytes goes first, whatever the order",
       {{"b", &other, kInstalled}, {"c", &same, std::nullopt}},
       HandOver::kDone,
       "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(f_.product / "sub");
    WriteFile(At("f.txt"), kInstalled);
    WriteFile(Kept("ours"), "before both");
    std::vector<HeldFile> holders;
    for (const Holder& h : c.holders) {
      if (h.kept) WriteFile(Kept(h.id), *h.kept);
      holders.push_back({h.id, h.file});
    }
    std::string err;
    EXPECT_EQ(HandOverKept(f_.platform, f_.product_text(), ours, "ours", holders, &err),
              c.done)
        << err;
    // Handed over, or gone as stale; else still ours, to be put back.
    EXPECT_EQ(fs::exists(Kept("ours")), c.done == HandOver::kNoneNeedsIt);
    if (c.taker && *c.taker) {
      EXPECT_EQ(ReadFile(Kept(c.taker)), "before both");
    }
    for (const Holder& h : c.holders) {
      if (c.taker && h.id == std::string_view(c.taker)) continue;
      if (h.kept) {
        EXPECT_EQ(ReadFile(Kept(h.id)), *h.kept) << h.id;
      }
    }
    EXPECT_EQ(ReadFile(At("f.txt")), kInstalled);
  }
}

#ifndef _WIN32
// A holder's kept copy that cannot be looked at now (here a FIFO) might be
// anything: nothing is moved over it, ours stays, and the run must try later.
TEST_F(TakeOffScene, AKeptCopyThatCannotBeLookedAtStopsTheHandOver) {
  const RecordedFile ours = File();
  WriteFile(At("f.txt"), kInstalled);
  WriteFile(Kept("ours"), "before both");
  ASSERT_EQ(::mkfifo(Kept("theirs").c_str(), 0644), 0);
  const std::vector<HeldFile> holders{{"theirs", &ours}};
  std::string err;
  EXPECT_EQ(HandOverKept(f_.platform, f_.product_text(), ours, "ours", holders, &err),
            HandOver::kFailed);
  EXPECT_NE(err, "");
  EXPECT_EQ(ReadFile(Kept("ours")), "before both");
  EXPECT_EQ(ReadFile(At("f.txt")), kInstalled);
}
#endif

}  // namespace
