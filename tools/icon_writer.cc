#include "tools/icon_writer.h"

#include <cstdint>

namespace {

// The standard 16-colour palette, 0xRRGGBB.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A folder with a sheet going in. '.' is transparent; a hex digit is a
// palette index.
constexpr const char* kPicture[16] = {
    "......fffff.....",  //
    "......f000ff....",  //
    "......fcccf0f...",  //
    "......f0000ff...",  //
    "......fccccf....",  //
    "..33333f0000f...",  //
    ".3bbbb3fffff....",  //
    "3bbbbbb33333333.",  //
    "3bbbbbbbbbbbbb30",  //
    "3bbbbbbbbbbbbb30",  //
    "3bbbbbbbbbbbbb30",  //
    "3bbbbbbbbbbbbb30",  //
    "3bbbbbbbbbbbbb30",  //
    "3bbbbbbbbbbbbb30",  //
    "333333333333333.",  //
    ".00000000000000.",  //
};

void U16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

void U32(std::string* out, std::uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}

int Index(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

std::string EncodeProgramIcon() {
  constexpr int kSize = 16;
  constexpr std::uint32_t kXorBytes = kSize * kSize / 2;  // 4 bits a pixel
  constexpr std::uint32_t kAndBytes = kSize * 4;          // rows padded to 32 bits
  constexpr std::uint32_t kImageBytes = 40 + 16 * 4 + kXorBytes + kAndBytes;
  std::string out;
  U16(&out, 0);  // ICONDIR
  U16(&out, 1);  // an icon
  U16(&out, 1);  // one image
  out += static_cast<char>(kSize);
  out += static_cast<char>(kSize);
  out += static_cast<char>(16);  // colours
  out += '\0';
  U16(&out, 1);  // planes
  U16(&out, 4);  // bits per pixel
  U32(&out, kImageBytes);
  U32(&out, 6 + 16);
  U32(&out, 40);  // BITMAPINFOHEADER
  U32(&out, kSize);
  U32(&out, kSize * 2);  // the colour and mask images together
  U16(&out, 1);
  U16(&out, 4);
  U32(&out, 0);
  U32(&out, kXorBytes + kAndBytes);
  U32(&out, 0);
  U32(&out, 0);
  U32(&out, 16);
  U32(&out, 0);
  for (std::uint32_t rgb : kPalette) U32(&out, rgb);  // B, G, R, 0 little-endian
  for (int y = kSize - 1; y >= 0; --y) {
    for (int x = 0; x < kSize; x += 2) {
      const char a = kPicture[y][x], b = kPicture[y][x + 1];
      out +=
          static_cast<char>((a == '.' ? 0 : Index(a)) << 4 | (b == '.' ? 0 : Index(b)));
    }
  }
  for (int y = kSize - 1; y >= 0; --y) {
    unsigned mask = 0;
    for (int x = 0; x < kSize; ++x) {
      if (kPicture[y][x] == '.') mask |= 0x8000u >> x;
    }
    out += static_cast<char>(mask >> 8);
    out += static_cast<char>(mask & 0xFF);
    out += '\0';
    out += '\0';
  }
  return out;
}
