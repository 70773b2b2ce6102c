/*
 * Checks the encoder by parsing its output again. Walk flattens the nested chunks into a map keyed
 * by path, such as "AVI /hdrl/avih", and the test then reads header fields at fixed offsets from
 * each chunk's data and follows the index back to the frames.
 */
#include "tools/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// The cast to an unsigned byte keeps bytes of 0x80 and above from being sign-extended into the
// higher bits.
std::uint32_t U32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Walks the RIFF tree, recording where each chunk's data starts and its size.
void Walk(const std::string& s, std::size_t begin, std::size_t end,
          const std::string& prefix,
          std::multimap<std::string, std::pair<std::size_t, std::uint32_t>>* chunks) {
  for (std::size_t at = begin; at + 8 <= end;) {
    const std::string id = s.substr(at, 4);
    const std::uint32_t size = U32(s, at + 4);
    // A failed ASSERT returns from this call of Walk, so a bad size is not followed past the
    // enclosing chunk.
    ASSERT_LE(at + 8 + size, end) << prefix << id;
    if (id == "RIFF" || id == "LIST") {
      const std::string type = s.substr(at + 8, 4);
      // A list's data starts at its type code, which is the point the index offsets count from.
      chunks->insert({prefix + type, {at + 8, size}});
      // Skips id, size and type, 12 bytes in all, to reach the first child.
      Walk(s, at + 12, at + 8 + size, prefix + type + "/", chunks);
    } else {
      chunks->insert({prefix + id, {at + 8, size}});
    }
    // An odd-sized chunk is followed by a pad byte that its size leaves out.
    at += 8 + size + (size & 1);
  }
}

TEST(EncodeAvi, WritesAPlayableUncompressedClip) {
  const AviClip clip = DrawFileCopyClip();
  const std::string avi = EncodeAvi(clip);
  ASSERT_EQ(avi.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(avi, 4) + 8, avi.size());
  std::multimap<std::string, std::pair<std::size_t, std::uint32_t>> chunks;
  Walk(avi, 0, avi.size(), "", &chunks);
  ASSERT_EQ(chunks.count("AVI /hdrl/avih"), 1u);
  const auto [avih, avih_size] = chunks.find("AVI /hdrl/avih")->second;
  EXPECT_EQ(avih_size, 56u);
  EXPECT_EQ(U32(avi, avih + 16), clip.frames.size());  // total frames
  EXPECT_EQ(U32(avi, avih + 32), 256u);                // width
  EXPECT_EQ(U32(avi, avih + 36), 56u);                 // height
  const auto strh = chunks.find("AVI /hdrl/strl/strh")->second.first;
  EXPECT_EQ(avi.substr(strh, 4), "vids");
  const auto [strf, strf_size] = chunks.find("AVI /hdrl/strl/strf")->second;
  EXPECT_EQ(strf_size, 40u + 1024u);
  // The bit count is a 16-bit field, so the mask drops the half of the compression field read
  // along with it.
  EXPECT_EQ(U32(avi, strf + 14) & 0xFFFF, 8u);  // bits per pixel
  EXPECT_EQ(U32(avi, strf + 16), 0u);           // BI_RGB
  EXPECT_EQ(chunks.count("AVI /movi/00db"), clip.frames.size());
  // Each index entry points at a frame chunk, counted from "movi".
  const auto [idx, idx_size] = chunks.find("AVI /idx1")->second;
  ASSERT_EQ(idx_size, 16u * clip.frames.size());
  const std::size_t movi = chunks.find("AVI /movi")->second.first;
  for (std::size_t i = 0; i < clip.frames.size(); ++i) {
    // An index entry is 16 bytes: id, flags, offset at 8, size at 12.
    const std::uint32_t offset = U32(avi, idx + 16 * i + 8);
    EXPECT_EQ(avi.substr(movi + offset, 4), "00db");
    EXPECT_EQ(U32(avi, idx + 16 * i + 12), 256u * 56u);
  }
  // The frames differ: the clip moves.
  EXPECT_NE(clip.frames.front(), clip.frames.back());
}

}  // namespace
