// Writes small RIFF AVI clips of uncompressed 8-bit frames: the kind the
// Windows animation control plays without a codec.
#ifndef TOOLS_AVI_WRITER_H_
#define TOOLS_AVI_WRITER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct AviClip {
  int width = 0;  // a multiple of 4, so rows need no padding
  int height = 0;
  int frames_per_second = 10;
  std::array<std::uint32_t, 256> palette{};  // 0xRRGGBB
  // Each frame: width * height palette indexes, top row first.
  std::vector<std::vector<std::uint8_t>> frames;
};

// Returns the clip as the bytes of an AVI file.
std::string EncodeAvi(const AviClip& clip);

// The installer's copy animation: a sheet flying from one folder to another.
AviClip DrawFileCopyClip();

#endif  // TOOLS_AVI_WRITER_H_
