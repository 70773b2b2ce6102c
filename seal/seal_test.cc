#include "seal/seal.h"

#include <gtest/gtest.h>

namespace {

const std::string kHash(64, 'a');

std::string Text(std::string_view entries) {
  return std::string(kSealFormatLine) +
         "\nedition 2\ndelivery VelmoricCourses-0123456789abcdef\nkey "
         "0011223344556677\n" +
         std::string(entries);
}

TEST(Seal, FormatsSortedAndReadsBack) {
  Seal seal;
  seal.edition = 7;
  seal.delivery_id = "VelmoricCourses-0123456789abcdef";
  seal.key_id = "0011223344556677";
  seal.files = {{kHash, 3, "b.txt"}, {kHash, 0, "Media\\z.dat"}, {kHash, 12, "A b.txt"}};
  SortSealEntries(seal.files);
  const std::string text = FormatSeal(seal);
  EXPECT_EQ(text, std::string(kSealFormatLine) +
                      "\nedition 7\ndelivery VelmoricCourses-0123456789abcdef\n"
                      "key 0011223344556677\n" +
                      kHash + " 12 A b.txt\n" + kHash + " 0 Media\\z.dat\n" + kHash +
                      " 3 b.txt\n");
  Seal back;
  std::string err;
  ASSERT_TRUE(ParseSeal(text, &back, &err)) << err;
  EXPECT_EQ(back.edition, 7u);
  EXPECT_EQ(back.key_id, seal.key_id);
  ASSERT_EQ(back.files.size(), 3u);
  EXPECT_EQ(back.files[1].path, "Media\\z.dat");
  EXPECT_EQ(back.files[0].size, 12u);
}

TEST(Seal, RefusesEveryTextItWouldNotWrite) {
  const std::string line = kHash + " 1 ";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"other format",
       "module-setup seal 2\nedition 1\ndelivery x\nkey 0011223344556677\n"},
      {"edition with a sign",
       std::string(kSealFormatLine) + "\nedition +1\ndelivery x\nkey 0011223344556677\n"},
      {"edition with a leading zero",
       std::string(kSealFormatLine) + "\nedition 01\ndelivery x\nkey 0011223344556677\n"},
      {"no key line", std::string(kSealFormatLine) + "\nedition 1\ndelivery x\n"},
      {"no final line end", Text(line + "a.txt")},
      {"a CR before the line end", Text(line + "a.txt\r\n")},
      {"upper-case hex", Text(std::string(64, 'A') + " 1 a.txt\n")},
      {"short hash", Text(std::string(63, 'a') + " 1 a.txt\n")},
      {"size with leading zero", Text(kHash + " 01 a.txt\n")},
      {"out of order", Text(line + "b.txt\n" + line + "a.txt\n")},
      {"listed twice", Text(line + "a.txt\n" + line + "a.txt\n")},
      {"case only", Text(line + "A.txt\n" + line + "a.txt\n")},
      {"parent part", Text(line + "Media\\..\\..\\x.dll\n")},
      // Checked where it differs from the line before, not skipped as a
      // folder the two share.
      {"a device name that shares a prefix with the line before",
       Text(line + "Media\\au\n" + line + "Media\\aux\n")},
      {"absolute", Text(line + "\\Windows\\x.dll\n")},
      {"drive", Text(line + "C:\\x.dll\n")},
      {"slash", Text(line + "Media/../x.dll\n")},
      {"doubled separator", Text(line + "Media\\\\x.dll\n")},
      {"device name", Text(line + "Media\\CON.txt\n")},
      {"final dot", Text(line + "Media\\x.\n")},
      {"short-name form", Text(line + "Media\\FOO~1.TXT\n")},
      {"scratch name", Text(line + "Media\\.module-setup-1-0.kept\n")},
      {"the seal itself", Text(line + "Seal.TXT\n")},
  };
  for (const auto& c : cases) {
    Seal seal;
    std::string err;
    EXPECT_FALSE(ParseSeal(c.text, &seal, &err)) << c.what;
    EXPECT_NE(err, "") << c.what;
  }
}

// A P-256 key made once with openssl, public part only.
constexpr std::string_view kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEogHdfWDmnzNagyDa4wD0nyrPnFby\n"
    "x7/NfBAb16J85svkp8DjNiUG5HZLjCpK22lRk+9/758WnWBO/9OQJIul8A==\n"
    "-----END PUBLIC KEY-----\n";

TEST(Seal, ReadsPublicKeysAndNothingElse) {
  std::vector<SealKey> keys;
  std::string err;
  ASSERT_TRUE(ParseSealKeys(std::string(kPublicKey) + "\n" + std::string(kPublicKey),
                            &keys, &err))
      << err;
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].id.size(), 16u);
  EXPECT_EQ(keys[0].point[0], 0xa2);
  EXPECT_TRUE(ParseSealKeys("", &keys, &err));
  EXPECT_TRUE(keys.empty());
  const std::string refused[] = {
      "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n",
      "junk\n" + std::string(kPublicKey),
      "-----BEGIN PUBLIC KEY-----\nMFkw!!\n-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQ==\n-----END PUBLIC KEY-----\n",
      std::string(kPublicKey.substr(0, 60)),
  };
  for (const std::string& pem : refused)
    EXPECT_FALSE(ParseSealKeys(pem, &keys, &err)) << pem;
}

TEST(Seal, SignatureDerToRawIsStrict) {
  std::array<std::uint8_t, 64> rs{};
  // r = 1, s = 0x80 (a leading zero, since the top bit is set).
  ASSERT_TRUE(
      SignatureFromDer(std::string("\x30\x07\x02\x01\x01\x02\x02\x00\x80", 9), &rs));
  EXPECT_EQ(rs[31], 1);
  EXPECT_EQ(rs[63], 0x80);
  EXPECT_EQ(rs[62], 0);
  const std::string bad[] = {
      std::string("\x30\x08\x02\x01\x01\x02\x02\x00\x80", 9),       // length off
      std::string("\x30\x08\x02\x02\x00\x01\x02\x02\x00\x80", 10),  // needless zero
      std::string("\x30\x06\x02\x01\x81\x02\x01\x01", 8),           // negative
      std::string("\x30\x07\x02\x01\x01\x02\x02\x00\x80\x00", 10),  // trailing byte
  };
  for (const std::string& der : bad) EXPECT_FALSE(SignatureFromDer(der, &rs));
}

}  // namespace
