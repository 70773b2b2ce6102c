// make-bench-trees ROOT [TREE[=N]...]: writes the benchmarks' trees under
// ROOT (without TREE: a, b and c), each a delivery folder whose manifest
// names one content folder "Content", with the clip the install window plays:
//   a/  8 files of 128 MB
//   b/  N (20,000) files of 1 to 16 KB in nested folders
//   c/  a mixed tree like a real course delivery
//   d/  N (3,000) courses, each with an About, a Trademark 1 and a Glossary
//       document, and 2 files of 1 to 16 KB per 3 courses (2,000) as content
//   e/  N (3,276) courses without documents, and one content file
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

// The manifest, with |courses| records "Course i", "VM-i", "i % 1000".
void Manifest(const fs::path& delivery, int courses = 0) {
  fs::create_directories(delivery);
  std::string text = "Content\r\n1.0\r\n";
  for (int i = 0; i < courses; ++i) {
    text += Name("Course ", i, "\r\n");
    text += Name("VM-", i, "\r\n");
    text += Name("", i % 1000, "\r\n");
  }
  std::ofstream(delivery / "info.txt", std::ios::binary) << text;
  std::ofstream(delivery / "filecopy.avi", std::ios::binary)
      << EncodeAvi(DrawFileCopyClip());
}

std::uniform_int_distribution<std::size_t> small(1024, 16 * 1024);

void Small(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    Write(root / "Content" / Name("d", i % 20) / Name("e", i / 20 % 10) /
              Name("f", i, ".dat"),
          small(random_bits));
  }
}

void Courses(const fs::path& root, int courses, bool documents) {
  Manifest(root, courses);
  if (!documents) {
    Write(root / "Content" / "a.txt", 1024);
    return;
  }
  for (int i = 0; i < courses; ++i) {
    Write(root / Name("About Course ", i, ".txt"), small(random_bits));
    Write(root / Name("Trademark Course ", i, "_1.txm"), small(random_bits));
    Write(root / Name("Glossary Course ", i, ".txt"), small(random_bits));
  }
  Small(root, courses * 2 / 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make-bench-trees ROOT [TREE[=N]...]\n");
    return 64;
  }
  const fs::path root = argv[1];
  std::vector<std::string> trees(argv + 2, argv + argc);
  if (trees.empty()) trees = {"a", "b", "c"};
  for (const std::string& tree : trees) {
    const std::string name = tree.substr(0, tree.find('='));
    const int n = tree.size() > 2 && tree[1] == '=' ? std::stoi(tree.substr(2)) : 0;
    if (name == "a") {
      for (int i = 0; i < 8; ++i)
        Write(root / "a" / "Content" / Name("large", i), 128u << 20);
      Manifest(root / "a");
    } else if (name == "b") {
      Small(root / "b", n ? n : 20000);
      Manifest(root / "b");
    } else if (name == "c") {
      std::uniform_int_distribution<std::size_t> medium(1 << 20, 5 << 20);
      for (int i = 0; i < 4; ++i)
        Write(root / "c" / "Content" / "video" / Name("clip", i, ".dat"), 50u << 20);
      for (int i = 0; i < 120; ++i)
        Write(root / "c" / "Content" / "media" / Name("m", i, ".bin"),
              medium(random_bits));
      for (int i = 0; i < 3000; ++i) {
        Write(root / "c" / "Content" / "lessons" / Name("unit", i % 30) /
                  Name("page", i, ".htm"),
              small(random_bits));
      }
      Manifest(root / "c");
    } else if (name == "d") {
      Courses(root / "d", n ? n : 3000, true);
    } else if (name == "e") {
      Courses(root / "e", n ? n : 3276, false);
    } else {
      std::fprintf(stderr, "make-bench-trees: no tree %s\n", tree.c_str());
      return 64;
    }
  }
  return 0;
}
