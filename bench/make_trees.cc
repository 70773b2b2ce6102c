// make-bench-trees ROOT: writes the copy benchmark's trees under ROOT, each a
// delivery folder whose manifest names one content folder "Content", with the
// clip the install window plays:
//   a/  8 files of 128 MB
//   b/  20,000 files of 1 to 16 KB in nested folders
//   c/  a mixed tree like a real course delivery
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/avi_writer.h"

namespace fs = std::filesystem;

namespace {

std::mt19937_64 random_bits(42);

void Write(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::vector<std::uint64_t> block(std::min<std::size_t>(size, 1 << 20) / 8 + 1);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t done = 0; done < size;) {
    for (auto& word : block) word = random_bits();
    const std::size_t n = std::min(size - done, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(n));
    done += n;
  }
}

// Built by appending: "text" + std::to_string(i) trips a false GCC 12 warning.
std::string Name(const char* prefix, int i, const char* suffix = "") {
  std::string name = prefix;
  name += std::to_string(i);
  name += suffix;
  return name;
}

void Manifest(const fs::path& delivery) {
  std::ofstream(delivery / "info.txt", std::ios::binary) << "Content\r\n1.0\r\n";
  std::ofstream(delivery / "filecopy.avi", std::ios::binary)
      << EncodeAvi(DrawFileCopyClip());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-bench-trees ROOT\n");
    return 64;
  }
  const fs::path root = argv[1];
  std::uniform_int_distribution<std::size_t> small(1024, 16 * 1024);
  for (int i = 0; i < 8; ++i)
    Write(root / "a" / "Content" / Name("large", i), 128u << 20);
  Manifest(root / "a");
  for (int i = 0; i < 20000; ++i) {
    Write(root / "b" / "Content" / Name("d", i % 20) / Name("e", i / 20 % 10) /
              Name("f", i, ".dat"),
          small(random_bits));
  }
  Manifest(root / "b");
  std::uniform_int_distribution<std::size_t> medium(1 << 20, 5 << 20);
  for (int i = 0; i < 4; ++i)
    Write(root / "c" / "Content" / "video" / Name("clip", i, ".dat"), 50u << 20);
  for (int i = 0; i < 120; ++i)
    Write(root / "c" / "Content" / "media" / Name("m", i, ".bin"), medium(random_bits));
  for (int i = 0; i < 3000; ++i) {
    Write(root / "c" / "Content" / "lessons" / Name("unit", i % 30) /
              Name("page", i, ".htm"),
          small(random_bits));
  }
  Manifest(root / "c");
  return 0;
}
