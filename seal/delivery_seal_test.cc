#include "seal/delivery_seal.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "manifest/manifest.h"
#include "platform/sha256.h"
#include "record/install_record.h"
#include "tests/test_support.h"

namespace {

// A P-256 key made once with openssl, public part only: the key the seals
// below name. Nothing here signs with it.
constexpr std::string_view kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEogHdfWDmnzNagyDa4wD0nyrPnFby\n"
    "x7/NfBAb16J85svkp8DjNiUG5HZLjCpK22lRk+9/758WnWBO/9OQJIul8A==\n"
    "-----END PUBLIC KEY-----\n";

// A verifier that takes a signature as good exactly when it is over a text
// the test signed: as the platform's would, without a private key.
class SignedTexts : public SealCrypto {
 public:
  void Sign(std::string_view text) { signed_.insert(Sha256Hex(text)); }
  bool VerifyP256(std::span<const std::uint8_t, 32> digest,
                  std::span<const std::uint8_t, 64>,
                  std::span<const std::uint8_t, 64>) override {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : digest) {
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    return signed_.count(hex) != 0;
  }

 private:
  std::set<std::string> signed_;
};

// Any strict DER signature (r = 1, s = 1): what it says is up to SignedTexts.
const std::string kSignature("\x30\x06\x02\x01\x01\x02\x01\x01", 8);

// A small delivery in a folder of its own, sealed as --seal seals it, and the
// ports a run looks at it through.
class DeliverySealTest : public testing::Test {
 protected:
  void SetUp() override {
    delivery_ = dir_.path() / "delivery";
    WriteFile(delivery_ / "info.txt", kTwoCourseManifest);
    WriteFile(delivery_ / "About Intro.txt", "about intro");
    WriteFile(delivery_ / "Media" / "a.txt", "a, first edition");
    WriteFile(delivery_ / "Media" / "sub" / "b.txt", "b");
    std::vector<SealKey> keys;
    std::string err;
    ASSERT_TRUE(ParseSealKeys(kPublicKey, &keys, &err)) << err;
    key_id_ = keys[0].id;
  }

  // The seal.txt --seal would write for the delivery as it stands.
  std::string SealText(std::uint64_t edition = 1) {
    Seal seal;
    seal.edition = edition;
    seal.delivery_id = RecordId(Read().ModuleStrings);
    seal.key_id = key_id_;
    for (const auto& e : fs::recursive_directory_iterator(delivery_)) {
      if (!e.is_regular_file()) continue;
      std::string path = fs::relative(e.path(), delivery_).generic_string();
      if (IsSealFile(path)) continue;
      for (char& c : path)
        if (c == '/') c = '\\';
      const std::string bytes = ReadFile(e.path());
      seal.files.push_back({Sha256Hex(bytes), bytes.size(), path});
    }
    SortSealEntries(seal.files);
    return FormatSeal(seal);
  }
  // Writes |text| as seal.txt, signed.
  void WriteSeal(const std::string& text) {
    crypto_.Sign(text);
    WriteFile(delivery_ / "seal.txt", text);
    WriteFile(delivery_ / "seal.sig", kSignature);
  }

  // The delivery's manifest as a run reads it.
  Manifest Read() {
    const LoadedManifest loaded = LoadManifest(files_, delivery_.string());
    EXPECT_EQ(loaded.outcome, ManifestLoad::kRead);
    return loaded.manifest;
  }

  DeliverySeal Examine(bool every_byte = false, std::string_view keys = kPublicKey) {
    FakeWindow window(delivery_.string(), &shown_);
    Platform platform{files_, registry_, window};
    platform.seal = SealTrust{keys, &crypto_};
    files_.SetBounds(delivery_.string(), "");
    return ExamineSeal(platform, delivery_.string(), Read(), every_byte);
  }

  TempDir dir_;
  fs::path delivery_;
  std::string key_id_;
  SignedTexts crypto_;
  NativeFileSystem files_;
  HiveRegistry registry_{""};
  std::vector<std::string> shown_;
};

// Each problem as "code path".
std::vector<std::string> Problems(const DeliverySeal& found) {
  std::vector<std::string> out;
  for (const SealProblem& p : found.problems) out.push_back(p.code + " " + p.path);
  return out;
}

TEST_F(DeliverySealTest, ASealThatHoldsIsVerifiedAndListsEveryFile) {
  WriteSeal(SealText(12));
  const DeliverySeal found = Examine(/*every_byte=*/true);
  EXPECT_EQ(found.status, SealStatus::kVerified)
      << testing::PrintToString(Problems(found));
  EXPECT_TRUE(found.problems.empty());
  EXPECT_EQ(found.seal.edition, 12u);
  EXPECT_EQ(found.seal.key_id, key_id_);
  EXPECT_EQ(found.digest, Sha256Hex(ReadFile(delivery_ / "seal.txt")));
  ASSERT_EQ(found.by_path.size(), 4u);
  const auto it = found.by_path.find(
      files_.FoldsCase() ? std::string_view("media\\sub\\b.txt") : "Media\\sub\\b.txt");
  ASSERT_NE(it, found.by_path.end());
  EXPECT_EQ(it->second->size, 1u);
  EXPECT_EQ(it->second->sha256, Sha256Hex("b"));
}

TEST_F(DeliverySealTest, EachWayADeliveryFailsItsSealIsNamed) {
  const std::string manifest_id = RecordId({"VM-1", "VM-2"});
  const struct {
    const char* what;
    // Changes the delivery once sealed, or the seal's text before it is
    // signed (|text|), or after (|signed_text|).
    std::function<void(const fs::path&)> after_sealing;
    std::function<void(std::string&)> text;
    std::function<void(std::string&)> signed_text;
    std::vector<std::string> problems;  // "code path", in the order found
    bool every_byte = false;
  } cases[] = {
      {"a listed file missing",
       [](const fs::path& d) { fs::remove(d / "Media" / "sub" / "b.txt"); },
       nullptr,
       nullptr,
       {"seal-file-missing Media\\sub\\b.txt"}},
      {"an unlisted file",
       [](const fs::path& d) { WriteFile(d / "Media" / "extra.dll", "MZ"); },
       nullptr,
       nullptr,
       {"seal-file-unlisted Media\\extra.dll"}},
      {"an unlisted folder's file",
       [](const fs::path& d) { WriteFile(d / "Plugins" / "x.dll", "MZ"); },
       nullptr,
       nullptr,
       {"seal-file-unlisted Plugins\\x.dll"}},
      {"a size that differs",
       [](const fs::path& d) { WriteFile(d / "Media" / "a.txt", "a, second edition"); },
       nullptr,
       nullptr,
       {"seal-file-changed Media\\a.txt"}},
      {"a document's bytes that differ, the size kept",
       [](const fs::path& d) { WriteFile(d / "About Intro.txt", "About intro"); },
       nullptr,
       nullptr,
       {"seal-file-changed About Intro.txt"}},
      {"a content file's bytes that differ, looked at byte for byte",
       [](const fs::path& d) { WriteFile(d / "Media" / "a.txt", "A, first edition"); },
       nullptr,
       nullptr,
       {"seal-file-changed Media\\a.txt"},
       /*every_byte=*/true},
      {"an unsafe path, signed",
       nullptr,
       [](std::string& t) { t += std::string(64, '0') + " 0 Media\\..\\..\\evil.dll\n"; },
       nullptr,
       {"seal-signature seal.txt"}},
      {"another delivery's id, signed",
       nullptr,
       [&](std::string& t) {
         t.replace(t.find(manifest_id), manifest_id.size(), RecordId({"VM-1"}));
       },
       nullptr,
       {"seal-file-changed info.txt"}},
      {"a format line of another format",
       nullptr,
       [](std::string& t) { t.replace(0, t.find('\n'), "module-setup seal 2"); },
       nullptr,
       {"seal-signature seal.txt"}},
      {"an edition with a leading zero",
       nullptr,
       [](std::string& t) { t.replace(t.find("edition 1\n"), 10, "edition 01\n"); },
       nullptr,
       {"seal-signature seal.txt"}},
      {"an edition past the largest number",
       nullptr,
       [](std::string& t) {
         t.replace(t.find("edition 1\n"), 10, "edition 18446744073709551616\n");
       },
       nullptr,
       {"seal-signature seal.txt"}},
      {"no edition",
       nullptr,
       [](std::string& t) { t.replace(t.find("edition 1\n"), 10, "edition\n"); },
       nullptr,
       {"seal-signature seal.txt"}},
      {"a key this program does not carry",
       nullptr,
       [&](std::string& t) {
         t.replace(t.find(key_id_), key_id_.size(), std::string(16, '0'));
       },
       nullptr,
       {"seal-key-unknown seal.sig"}},
      {"seal.txt changed once signed",
       nullptr,
       nullptr,
       [](std::string& t) { t.replace(t.find("edition 1\n"), 10, "edition 9\n"); },
       {"seal-signature seal.sig"}},
      {"seal.sig missing",
       [](const fs::path& d) { fs::remove(d / "seal.sig"); },
       nullptr,
       nullptr,
       {"seal-signature seal.sig"}},
      {"seal.txt a folder",
       [](const fs::path& d) {
         fs::remove(d / "seal.txt");
         fs::create_directory(d / "seal.txt");
       },
       nullptr,
       nullptr,
       {"seal-signature seal.txt"}},
      {"two problems at once",
       [](const fs::path& d) {
         fs::remove(d / "Media" / "a.txt");
         WriteFile(d / "Media" / "c.txt", "c");
       },
       nullptr,
       nullptr,
       {"seal-file-unlisted Media\\c.txt", "seal-file-missing Media\\a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(delivery_ / "seal.txt");
    fs::remove_all(delivery_ / "Plugins");
    WriteFile(delivery_ / "About Intro.txt", "about intro");
    WriteFile(delivery_ / "Media" / "a.txt", "a, first edition");
    WriteFile(delivery_ / "Media" / "sub" / "b.txt", "b");
    fs::remove(delivery_ / "Media" / "extra.dll");
    fs::remove(delivery_ / "Media" / "c.txt");
    std::string text = SealText();
    if (c.text) c.text(text);
    WriteSeal(text);
    if (c.signed_text) {
      c.signed_text(text);
      WriteFile(delivery_ / "seal.txt", text);
    }
    if (c.after_sealing) c.after_sealing(delivery_);
    const DeliverySeal found = Examine(c.every_byte);
    EXPECT_EQ(found.status, SealStatus::kBroken);
    EXPECT_EQ(Problems(found), c.problems);
    for (const SealProblem& p : found.problems) EXPECT_NE(p.message, "") << p.code;
    // Only a verified seal lends its hashes to the copies.
    EXPECT_TRUE(found.by_path.empty());
  }
}

// A link is never walked into, nor taken for the file it leads to: two
// links back to their own folder would have the walk list 2^128 folders.
TEST_F(DeliverySealTest, ALinkIsAFileNoSealLists) {
  std::error_code ec;
  fs::create_symlink("a.txt", dir_.path() / "probe", ec);
  if (ec) GTEST_SKIP() << "no links can be made here: " << ec.message();
  const struct {
    const char* what;
    std::function<void(const fs::path&)> after_sealing;
    std::vector<std::string> problems;
  } cases[] = {
      {"two links back to their own folder",
       [](const fs::path& d) {
         fs::create_directory_symlink(".", d / "Media" / "sub" / "again");
         fs::create_directory_symlink("..", d / "Media" / "sub" / "up");
       },
       {"seal-file-unlisted Media\\sub\\again", "seal-file-unlisted Media\\sub\\up"}},
      {"a listed file now a link to one with its bytes",
       [](const fs::path& d) {
         WriteFile(d / "Media" / "copy.txt", "a, first edition");
         fs::remove(d / "Media" / "a.txt");
         fs::create_symlink("copy.txt", d / "Media" / "a.txt");
       },
       {"seal-file-changed Media\\a.txt", "seal-file-unlisted Media\\copy.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(delivery_ / "Media" / "a.txt");
    WriteFile(delivery_ / "Media" / "a.txt", "a, first edition");
    for (const char* gone : {"copy.txt", "sub/again", "sub/up"})
      fs::remove(delivery_ / "Media" / gone);
    WriteSeal(SealText());
    c.after_sealing(delivery_);
    const DeliverySeal found = Examine();
    EXPECT_EQ(found.status, SealStatus::kBroken);
    EXPECT_EQ(Problems(found), c.problems);
  }
}

// The content files are held to their hashes by the copy as it reads them;
// only a look byte for byte finds them changed before.
TEST_F(DeliverySealTest, AContentFileChangedInPlaceIsLeftToTheCopy) {
  WriteSeal(SealText());
  WriteFile(delivery_ / "Media" / "a.txt", "A, first edition");
  EXPECT_EQ(Examine().status, SealStatus::kVerified);
  EXPECT_EQ(Examine(/*every_byte=*/true).status, SealStatus::kBroken);
}

// The manifest the run acts on is the one it read: a sealed info.txt that
// says anything else is refused.
TEST_F(DeliverySealTest, TheSealedManifestMustSayWhatTheRunRead) {
  WriteSeal(SealText());
  FakeWindow window(delivery_.string(), &shown_);
  Platform platform{files_, registry_, window};
  platform.seal = SealTrust{kPublicKey, &crypto_};
  Manifest read = Read();
  read.RepNums[0] = "009";
  const DeliverySeal found = ExamineSeal(platform, delivery_.string(), read);
  EXPECT_EQ(found.status, SealStatus::kBroken);
  EXPECT_EQ(Problems(found), std::vector<std::string>{"seal-file-changed info.txt"});
}

TEST_F(DeliverySealTest, WithoutASealOrWithoutKeys) {
  // No seal at all: missing, whether keys are carried or not.
  EXPECT_EQ(Examine().status, SealStatus::kMissing);
  EXPECT_EQ(Problems(Examine()), std::vector<std::string>{"seal-missing "});
  EXPECT_EQ(Examine(false, "").status, SealStatus::kMissing);
  // A seal that cannot be checked: nothing it says is taken, nor found wrong.
  std::string text = SealText();
  text.replace(0, text.find('\n'), "not a seal");
  WriteSeal(text);
  const DeliverySeal unchecked = Examine(false, "");
  EXPECT_EQ(unchecked.status, SealStatus::kNotChecked);
  EXPECT_TRUE(unchecked.problems.empty());
  EXPECT_TRUE(unchecked.by_path.empty());
  // A seal.sig alone is a seal that fails, not a missing one.
  fs::remove(delivery_ / "seal.txt");
  EXPECT_EQ(Problems(Examine()), std::vector<std::string>{"seal-signature seal.txt"});
}

}  // namespace
