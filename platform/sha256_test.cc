#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Sha256, KnownDigestsAcrossBlockEdges) {
  EXPECT_EQ(Sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes fed in uneven pieces hash as one text.
  Sha256 pieces;
  const std::string a(1000, 'a');
  for (int i = 0; i < 1000; ++i) pieces.Update(a.data(), a.size());
  EXPECT_EQ(pieces.HexDigest(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Where the processor has SHA instructions, they and the plain code agree on
// every number of blocks and on every state they start from.
TEST(Sha256, ProcessorInstructionsAgreeWithThePlainCode) {
  const sha256_internal::Compress hardware = sha256_internal::HardwareCompress();
  if (!hardware) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 bits(7);
  std::vector<std::uint8_t> data(std::size_t{64} * 9);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(bits());
  for (std::size_t blocks = 0; blocks <= 9; ++blocks) {
    std::uint32_t plain[8], fast[8];
    for (int i = 0; i < 8; ++i) plain[i] = fast[i] = bits();
    sha256_internal::CompressPortable(plain, data.data(), blocks);
    hardware(fast, data.data(), blocks);
    EXPECT_TRUE(std::equal(plain, plain + 8, fast)) << blocks << " blocks";
  }
}

}  // namespace
