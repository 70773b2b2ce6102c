// make-icon FILE: writes the program's icon.
#include <cstdio>
#include <fstream>

#include "tools/icon_writer.h"

// Exits with 64 on a wrong argument count, and 1 if opening or writing failed, which the flush
// reveals.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-icon FILE\n");
    return 64;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << EncodeProgramIcon();
  return out.flush() ? 0 : 1;
}
