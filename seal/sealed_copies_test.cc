#include "seal/sealed_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/sha256.h"
#include "record/install_record.h"
#include "tests/test_support.h"

namespace {

// The content folder Media as it was sealed.
const std::pair<std::string, std::string> kSealed[] = {
    {"a.txt", "the sealed bytes of a"},
    {"b.txt", "and those of b"},
};

// A verified seal of Media, and its files copied into the product through
// the layer's own folder copy, held to it.
class SealedCopiesTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, text] : kSealed) {
      f_.Delivery("Media/" + name, text);
      seal_.seal.files.push_back({Sha256Hex(text), text.size(), "Media\\" + name});
    }
    SortSealEntries(seal_.seal.files);
    seal_.status = SealStatus::kVerified;
    seal_.folder = f_.delivery.string();
    IndexSealFiles(seal_, f_.files.FoldsCase());
    f_.files.SetBounds(f_.delivery.string(), f_.product.string());
  }

  // Copies Media into the product, held to the seal unless |sealed| is
  // false, where an earlier install recorded |earlier| (null: none).
  // Returns whether the folder copy succeeded.
  bool Copy(const std::vector<RecordedFile>* earlier = nullptr, bool sealed = true) {
    sealing_.reset();
    recorder_.reset();
    record_ = InstallRecord();
    recorder_.emplace(record_, nullptr, f_.files.FoldsCase());
    if (earlier) recorder_->KnowEarlier(*earlier, f_.files.FoldsCase());
    recorder_->SetPrefix("Media");
    if (sealed) {
      sealing_.emplace(*recorder_, seal_, f_.files.FoldsCase());
      sealing_->SetSource("Media");
    }
    f_.files.SetCopyObserver(sealed ? static_cast<CopyObserver*>(&*sealing_)
                                    : &*recorder_);
    std::string err;
    const bool copied = f_.files.CopyFolder((f_.delivery / "Media").string(),
                                            (f_.product / "Media").string(), &err);
    f_.files.SetCopyObserver(nullptr);
    return copied;
  }

  std::vector<std::string> FindingLines() {
    std::vector<std::string> lines;
    for (const SealProblem& p : sealing_->Findings(f_.files)) {
      lines.push_back(SealProblemLine(p));
    }
    return lines;
  }

  InstallFixture f_;
  DeliverySeal seal_;
  InstallRecord record_;
  std::optional<RecordingObserver> recorder_;
  std::optional<SealedCopies> sealing_;
};

TEST_F(SealedCopiesTest,
       OnlyTheSealedBytesLandAndEveryOtherFileIsNamedAsTheCheckNamesIt) {
  const auto write = [](std::string text) {
    return [text](InstallFixture& f) { f.Delivery("Media/a.txt", text); };
  };
  const struct {
    const char* what;
    std::function<void(InstallFixture&)> change;  // to the delivery, once sealed
    std::vector<std::string> not_landed;
    std::vector<std::string> findings;
  } cases[] = {
      {"the bytes the seal lists: every file lands", [](InstallFixture&) {}, {}, {}},
      {"a byte flipped, the size kept",
       write("the sealed bytes of A"),
       {"Media\\a.txt"},
       {"Media\\a.txt: its bytes are not those the seal lists (the size is) "
        "[seal-file-changed]"}},
      {"shorter",
       write("the sealed bytes"),
       {"Media\\a.txt"},
       {"Media\\a.txt: 16 bytes where the seal lists 21 [seal-file-changed]"}},
      {"longer",
       write("the sealed bytes of a, and more"),
       {"Media\\a.txt"},
       {"Media\\a.txt: 31 bytes where the seal lists 21 [seal-file-changed]"}},
      {"a file the seal does not list",
       [](InstallFixture& f) { f.Delivery("Media/extra.dll", "MZ"); },
       {"Media\\extra.dll"},
       {"Media\\extra.dll: a file the seal does not list [seal-file-unlisted]"}},
      {"a copy that fails for another reason, the bytes sealed: no finding",
       [](InstallFixture& f) {
         fs::create_directories(f.product / "Media" / "a.txt" / "x");
       },
       {"Media\\a.txt"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(f_.delivery / "Media");
    fs::remove_all(f_.product / "Media");
    for (const auto& [name, text] : kSealed) f_.Delivery("Media/" + name, text);
    c.change(f_);

    EXPECT_EQ(Copy(), c.not_landed.empty());
    EXPECT_EQ(sealing_->NotLanded(), c.not_landed);
    EXPECT_EQ(FindingLines(), c.findings);
    // What stands in the product is the sealed bytes, or nothing.
    for (const auto& landed : ReadTree(f_.product / "Media")) {
      const std::string& rel = landed.first;
      const std::string& text = landed.second;
      if (text == "<folder>" || rel.starts_with("a.txt/")) continue;  // in the way
      const auto sealed = std::find_if(std::begin(kSealed), std::end(kSealed),
                                       [&](const auto& s) { return s.first == rel; });
      ASSERT_NE(sealed, std::end(kSealed)) << rel;
      EXPECT_EQ(text, sealed->second) << rel;
    }
  }
}

// A reinstall leaves a file in place unread when its stamps still match, as
// long as the earlier install recorded the very bytes the seal lists.
TEST_F(SealedCopiesTest, AFileLeftInPlaceByStampsMustHaveBeenRecordedWithTheSealedBytes) {
  const struct {
    const char* what;
    // What the earlier install copied: the sealed bytes, or others of the
    // same size that the delivery holds still.
    std::string earlier_bytes;
    bool left_in_place;
  } cases[] = {
      {"recorded with the sealed bytes: left in place", kSealed[0].second, true},
      {"recorded with other bytes, the stamps matching still: held to the seal",
       "other bytes, as many!", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(f_.product / "Media");
    f_.Delivery("Media/a.txt", c.earlier_bytes);
    ASSERT_TRUE(Copy(nullptr, /*sealed=*/c.left_in_place));
    const std::vector<RecordedFile> earlier = record_.files;
    const auto a =
        std::find_if(earlier.begin(), earlier.end(),
                     [](const RecordedFile& r) { return r.path == "Media\\a.txt"; });
    ASSERT_NE(a, earlier.end());

    EXPECT_EQ(Copy(&earlier), c.left_in_place);
    if (c.left_in_place) {
      EXPECT_EQ(recorder_->TakeUnchanged(), 2u);
      EXPECT_TRUE(sealing_->NotLanded().empty());
    } else {
      EXPECT_EQ(FindingLines(),
                std::vector<std::string>{
                    "Media\\a.txt: its bytes are not those the seal lists (the size is) "
                    "[seal-file-changed]"});
      // The bytes nobody sealed stay as the earlier install left them, and
      // the run that finds this is undone.
      EXPECT_EQ(ReadFile(f_.product / "Media" / "a.txt"), c.earlier_bytes);
    }
    KnownContent known;
    ASSERT_TRUE(sealing_->Known("a.txt", &known));
    EXPECT_TRUE(known.source_must_match);
    EXPECT_EQ(known.sha256, Sha256Hex(kSealed[0].second));
    // The stamps go along only for the sealed bytes.
    EXPECT_EQ(known.stamps, c.left_in_place ? a->stamps : "");
    f_.Delivery("Media/a.txt", kSealed[0].second);
  }
}

}  // namespace
