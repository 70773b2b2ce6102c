// Whether the animation control can play a clip: a RIFF AVI with a video
// stream, uncompressed or RLE8, and no sound stream.
#ifndef CHECK_CLIP_CHECK_H_
#define CHECK_CLIP_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>

// How much of the clip's start holds the headers looked at.
inline constexpr std::size_t kClipHeaderBytes = 64 * 1024;

// Why the clip whose first bytes are |start| cannot be played; empty text
// when it can.
std::string ClipProblem(std::string_view start);

#endif  // CHECK_CLIP_CHECK_H_
