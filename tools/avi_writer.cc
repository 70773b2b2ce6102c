/*
 * Turns an in-memory clip into RIFF bytes, and draws one such clip. The encoder appends chunks to
 * a single growing string: a chunk is opened with a zero size, filled, then closed, which patches
 * the real size in. Chunks nest, so they must be closed innermost first. Frame positions are noted
 * while the frames are written, because the index that follows them needs those offsets. The
 * drawing code paints palette indexes into fresh canvases and hands them over as frames.
 */
#include "tools/avi_writer.h"

#include <cmath>
#include <cstring>

namespace {

class Writer {
 public:
  // Shifting out the low byte first gives little-endian output on any host: 0x0102 becomes 02 01
  // 00 00.
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U16(std::uint16_t v) {
    out_.push_back(static_cast<char>(v));
    out_.push_back(static_cast<char>(v >> 8));
  }
  // Reads exactly four characters, so shorter codes must be padded with spaces, as in "AVI ".
  void FourCc(const char* cc) { out_.append(cc, 4); }
  void Bytes(const void* data, std::size_t n) {
    out_.append(static_cast<const char*>(data), n);
  }
  // Starts a chunk; returns where its size goes.
  std::size_t Begin(const char* cc) {
    FourCc(cc);
    U32(0);
    return out_.size() - 4;
  }
  // The returned offset is that of the size field, as with Begin, so the type code written after
  // it counts towards the list's size.
  std::size_t BeginList(const char* list, const char* type) {
    const std::size_t at = Begin(list);
    FourCc(type);
    return at;
  }
  void End(std::size_t size_at) {
    // The size leaves out the id, the size field itself and the pad byte added below. Three bytes
    // of data give size 3 and then one pad byte, which an enclosing list does count because it is
    // closed later.
    const auto size = static_cast<std::uint32_t>(out_.size() - size_at - 4);
    for (int i = 0; i < 4; ++i) out_[size_at + i] = static_cast<char>(size >> (8 * i));
    if (out_.size() % 2) out_.push_back(0);
  }
  std::size_t size() const { return out_.size(); }
  // Moves the buffer out, so call it last, after the outermost End.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::string EncodeAvi(const AviClip& clip) {
  // For 256 x 56 this is 14336, one byte a pixel. The product carries no row padding, hence the
  // rule that the width is a multiple of 4.
  const auto frame_bytes = static_cast<std::uint32_t>(clip.width * clip.height);
  const auto frame_count = static_cast<std::uint32_t>(clip.frames.size());
  Writer w;
  const std::size_t riff = w.BeginList("RIFF", "AVI ");
  const std::size_t hdrl = w.BeginList("LIST", "hdrl");
  const std::size_t avih = w.Begin("avih");
  // The rate must not be zero, since it divides here. At 10 frames a second this gives 100000.
  w.U32(1000000 / clip.frames_per_second);      // microseconds per frame
  w.U32(frame_bytes * clip.frames_per_second);  // max bytes per second
  w.U32(0);                                     // padding granularity
  w.U32(0x10);                                  // AVIF_HASINDEX
  w.U32(frame_count);
  w.U32(0);            // initial frames
  w.U32(1);            // streams
  w.U32(frame_bytes);  // suggested buffer size
  w.U32(clip.width);
  w.U32(clip.height);
  for (int i = 0; i < 4; ++i) w.U32(0);
  w.End(avih);
  const std::size_t strl = w.BeginList("LIST", "strl");
  const std::size_t strh = w.Begin("strh");
  w.FourCc("vids");
  w.FourCc("DIB ");
  w.U32(0);                       // flags
  w.U16(0);                       // priority
  w.U16(0);                       // language
  w.U32(0);                       // initial frames
  w.U32(1);                       // scale
  w.U32(clip.frames_per_second);  // rate
  w.U32(0);                       // start
  w.U32(frame_count);
  w.U32(frame_bytes);
  w.U32(0xFFFFFFFF);  // quality: default
  w.U32(0);           // sample size: varies
  w.U16(0);
  w.U16(0);
  w.U16(static_cast<std::uint16_t>(clip.width));
  w.U16(static_cast<std::uint16_t>(clip.height));
  w.End(strh);
  const std::size_t strf = w.Begin("strf");
  w.U32(40);  // BITMAPINFOHEADER
  w.U32(clip.width);
  w.U32(clip.height);  // positive: rows are stored bottom-up
  w.U16(1);            // planes
  w.U16(8);            // bits per pixel
  w.U32(0);            // BI_RGB
  w.U32(frame_bytes);
  w.U32(0);
  w.U32(0);
  w.U32(256);  // colours used
  w.U32(0);
  // Stored as blue, green, red, zero: 0xFFCC33 becomes 33 CC FF 00. All 256 entries are written,
  // matching the colour count above.
  for (std::uint32_t rgb : clip.palette) {
    const std::uint8_t quad[4] = {static_cast<std::uint8_t>(rgb),
                                  static_cast<std::uint8_t>(rgb >> 8),
                                  static_cast<std::uint8_t>(rgb >> 16), 0};
    w.Bytes(quad, 4);
  }
  w.End(strf);
  w.End(strl);
  w.End(hdrl);

  const std::size_t movi = w.BeginList("LIST", "movi");
  // The size field takes four bytes, so this is where the "movi" code itself stands, the origin
  // for the index offsets.
  const std::size_t movi_fourcc = movi + 4;
  std::vector<std::uint32_t> offsets;
  for (const auto& frame : clip.frames) {
    // Taken before Begin, so it points at the chunk's id and not at its pixels. With 14336-byte
    // frames the offsets run 4, 14348, 28692.
    offsets.push_back(static_cast<std::uint32_t>(w.size() - movi_fourcc));
    const std::size_t chunk = w.Begin("00db");
    // Frames hold the top row first, so rows are copied from the last one up. A frame must hold at
    // least width * height bytes, as nothing here checks its length.
    for (int y = clip.height - 1; y >= 0; --y) {
      w.Bytes(frame.data() + static_cast<std::size_t>(y) * clip.width, clip.width);
    }
    w.End(chunk);
  }
  w.End(movi);
  const std::size_t idx1 = w.Begin("idx1");
  for (std::uint32_t offset : offsets) {
    w.FourCc("00db");
    w.U32(0x10);  // AVIIF_KEYFRAME
    w.U32(offset);
    w.U32(frame_bytes);
  }
  w.End(idx1);
  w.End(riff);
  return w.Take();
}

AviClip DrawFileCopyClip() {
  enum : std::uint8_t { kWhite, kBlack, kFolder, kFolderDark, kPaper, kBlue, kGrey };
  AviClip clip;
  clip.width = 256;
  clip.height = 56;
  clip.palette[kWhite] = 0xFFFFFF;
  clip.palette[kBlack] = 0x000000;
  clip.palette[kFolder] = 0xFFCC33;
  clip.palette[kFolderDark] = 0xCC9900;
  clip.palette[kPaper] = 0xF8F8F8;
  clip.palette[kBlue] = 0x0000FF;
  clip.palette[kGrey] = 0xC0C0C0;
  constexpr int kFrames = 16;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(clip.width * clip.height),
                                 kWhite);
    // Clips to the canvas, so a shape may hang over an edge. Later calls paint over earlier ones.
    auto rect = [&](int x0, int y0, int w, int h, std::uint8_t c) {
      for (int y = std::max(0, y0); y < std::min(clip.height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(clip.width, x0 + w); ++x) {
          px[static_cast<std::size_t>(y) * clip.width + x] = c;
        }
      }
    };
    auto folder = [&](int x0) {
      // The tab covers rows 22 to 26, but the body starts at row 26 and hides its last row.
      rect(x0, 22, 14, 5, kFolderDark);
      rect(x0, 26, 44, 26, kFolder);
      rect(x0, 51, 44, 1, kFolderDark);
      rect(x0 + 43, 26, 1, 26, kFolderDark);
    };
    folder(8);
    folder(204);
    // The sheet rises out of the left folder and falls into the right one.
    const double t = static_cast<double>(f) / (kFrames - 1);
    // x runs from 24 to 212, while half a sine wave lifts y from 20 to about 2 and back. Frame 7
    // puts the sheet at x = 111, y = 2.
    const int x = static_cast<int>(24 + t * 188);
    const int y = static_cast<int>(20 - std::sin(t * 3.14159265) * 18);
    // The grey block is one pixel larger on each side than the paper drawn over it, which leaves a
    // border.
    rect(x - 1, y - 1, 16, 22, kGrey);
    rect(x, y, 14, 20, kPaper);
    for (int line = 0; line < 4; ++line) rect(x + 2, y + 4 + line * 4, 10, 1, kBlue);
    clip.frames.push_back(std::move(px));
  }
  return clip;
}
