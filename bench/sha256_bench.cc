// Prints how fast this build hashes: one long text fed in the copy's 64 KB
// pieces, and many texts of a content file's size (8 KB) each hashed on its
// own, as an install hashes the files it writes. Best of five rounds.
//   sha256-bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace {

template <typename Round>
double BestMegabytesPerSecond(double megabytes, Round round) {
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    round();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, megabytes / took.count());
  }
  return best;
}

}  // namespace

int main() {
  std::vector<char> piece(64 * 1024);
  for (std::size_t i = 0; i < piece.size(); ++i)
    piece[i] = static_cast<char>(i * 131 + 7);
  std::string sink;
  constexpr int kPieces = 4096;  // 256 MB
  const double long_text = BestMegabytesPerSecond(kPieces * 64.0 / 1024, [&] {
    Sha256 hash;
    for (int i = 0; i < kPieces; ++i) hash.Update(piece.data(), piece.size());
    sink = hash.HexDigest();
  });
  constexpr int kFiles = 20000;
  constexpr std::size_t kFileBytes = 8 * 1024;
  const double small_texts =
      BestMegabytesPerSecond(kFiles * (kFileBytes / 1024.0) / 1024, [&] {
        for (int i = 0; i < kFiles; ++i) {
          Sha256 hash;
          hash.Update(piece.data() + (i % 8) * kFileBytes, kFileBytes);
          sink = hash.HexDigest();
        }
      });
  std::printf(
      "sha256: %.0f MB/s over 256 MB in 64 KB pieces; %.0f MB/s over %d texts of 8 KB\n",
      long_text, small_texts, kFiles);
  return sink.empty() ? 1 : 0;
}
