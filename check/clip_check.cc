/*
 * Walks the RIFF chunks at the start of a clip and returns the first reason found why it cannot be
 * played. ClipProblem checks the file's form, has FindList pick out the header list, then steps
 * through each stream list with NextChunk. The views point into the caller's bytes and nothing is
 * copied, so those bytes must stay alive during the call.
 */
#include "check/clip_check.h"

#include <cstdint>

namespace {

// Least significant byte first: 10 00 00 00 gives 16. The caller makes sure that four bytes follow
// |at|.
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// A chunk of a RIFF list: its four-character code and its data.
struct Chunk {
  std::string_view id;
  std::string_view data;
};

// Takes the next chunk off |rest|; false when |rest| holds no whole chunk.
bool NextChunk(std::string_view* rest, Chunk* chunk) {
  if (rest->size() < 8) return false;
  const std::uint32_t size = Le32(*rest, 4);
  // Subtracting from the checked length, rather than adding to |size|, keeps a huge size from
  // overflowing.
  if (size > rest->size() - 8) return false;
  chunk->id = rest->substr(0, 4);
  chunk->data = rest->substr(8, size);
  // Odd data is followed by a pad byte: a size of 5 takes 8 + 5 + 1 = 14 bytes. The minimum covers
  // a last chunk without its pad.
  rest->remove_prefix(std::min<std::size_t>(rest->size(), 8 + size + (size & 1)));
  return true;
}

// The named list ("LIST" with its type) among the chunks of |list|.
bool FindList(std::string_view list, std::string_view type, std::string_view* data) {
  Chunk c;
  while (NextChunk(&list, &c)) {
    if (c.id == "LIST" && c.data.substr(0, 4) == type) {
      *data = c.data.substr(4);
      return true;
    }
  }
  return false;
}

// Reads the code from its low byte up, so 0x47504A4D gives "MJPG"; a code with an unprintable byte
// is shown as a number.
std::string CompressionName(std::uint32_t code) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return "code " + std::to_string(code);
    name += c;
  }
  return "\"" + name + "\"";
}

}  // namespace

std::string ClipProblem(std::string_view start) {
  if (start.size() < 12 || start.substr(0, 4) != "RIFF" || start.substr(8, 4) != "AVI ") {
    return "it is not a RIFF AVI file";
  }
  std::string_view header;
  if (!FindList(start.substr(12), "hdrl", &header)) {
    return "its AVI headers are missing or cut short";
  }
  bool video = false;
  std::string_view rest = header;
  Chunk c;
  while (NextChunk(&rest, &c)) {
    if (c.id != "LIST" || c.data.substr(0, 4) != "strl") continue;
    std::string_view stream = c.data.substr(4);
    std::string_view type;
    Chunk s;
    while (NextChunk(&stream, &s)) {
      // The type is kept for the strf chunk that follows; a strf before its strh is passed over.
      if (s.id == "strh" && s.data.size() >= 4) type = s.data.substr(0, 4);
      if (s.id != "strf") continue;
      if (type == "auds") {
        return "it has a sound stream; the animation control plays only clips without "
               "sound";
      }
      if (type != "vids") continue;
      if (s.data.size() < 20) return "its video format header is cut short";
      const std::uint32_t compression = Le32(s.data, 16);
      // BI_RGB and BI_RLE8 are all the control decodes itself.
      if (compression != 0 && compression != 1) {
        return "its video is compressed with " + CompressionName(compression) +
               "; the animation control plays only uncompressed or RLE8 video";
      }
      video = true;
    }
    // Catches a sound stream that has no strf chunk.
    if (type == "auds") {
      return "it has a sound stream; the animation control plays only clips without "
             "sound";
    }
  }
  if (!video) return "it has no video stream";
  return {};
}
