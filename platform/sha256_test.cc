#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + 7);
  return text;
}

// The record, the stamps and the seal hold these digests: any build must
// give the same, however the text is fed.
TEST(Sha256, KnownDigestsHoldHoweverTheTextIsFed) {
  const struct {
    std::string what, text;
    std::vector<std::size_t> pieces;  // sizes fed one after the other, then the rest
    std::string digest;
  } cases[] = {
      {"empty",
       "",
       {},
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "abc",
       {},
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"56 bytes",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"112 bytes",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqk"
       "lm"
       "nopqrlmnopqrsmnopqrstnopqrstu",
       {1, 63, 0, 47},
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"200 bytes across block edges",
       Pattern(200),
       {1, 63, 64, 65, 7},
       "78bbb470b40e45fffa0526d26567d7d3887d082518e712cc05d0a8f4903e231b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.text), c.digest) << c.what;
    Sha256 fed;
    std::size_t at = 0;
    for (std::size_t size : c.pieces) {
      fed.Update(c.text.data() + at, size);
      at += size;
    }
    fed.Update(c.text.data() + at, c.text.size() - at);
    EXPECT_EQ(fed.HexDigest(), c.digest) << c.what << ", in pieces";
  }
  // A million bytes in a thousand pieces, and 76,800 in pieces of a copy's
  // odd sizes.
  Sha256 million;
  const std::string a(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.Update(a.data(), a.size());
  EXPECT_EQ(million.HexDigest(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  }
  Sha256 odd;
  for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 3 + 1) {
    odd.Update(bytes.data() + at, std::min(size, bytes.size() - at));
  }
  EXPECT_EQ(odd.HexDigest(),
            "f8b0585eb91f58c007a5634362c9f90d8543822c113f702523bc7b73408a9392");
}

// A copy gives the digest of the text so far, and the hash it was made
// from goes on as if no copy had been made.
TEST(Sha256, ACopyEndsApartFromTheHashGoingOn) {
  Sha256 hash;
  hash.Update("ab", 2);
  Sha256 copy(hash);
  hash.Update("c", 1);
  EXPECT_EQ(Sha256(hash).HexDigest(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(copy.HexDigest(), Sha256Hex("ab"));
  EXPECT_EQ(hash.HexDigest(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Hashes made at once on several threads (the copy's workers) do not mix.
TEST(Sha256, HashesOnSeveralThreadsStayApart) {
  std::vector<std::string> digests(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < digests.size(); ++t) {
    threads.emplace_back([&digests, t] {
      const std::string text = Pattern(200);
      for (int i = 0; i < 200; ++i) {
        Sha256 hash;
        hash.Update(text.data(), text.size());
        digests[t] = hash.HexDigest();
        if (digests[t] !=
            "78bbb470b40e45fffa0526d26567d7d3887d082518e712cc05d0a8f4903e231b")
          return;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& digest : digests) {
    EXPECT_EQ(digest, "78bbb470b40e45fffa0526d26567d7d3887d082518e712cc05d0a8f4903e231b");
  }
}

}  // namespace
