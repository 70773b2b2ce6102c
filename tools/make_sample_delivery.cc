// make-sample-delivery [--broken] DIR: writes a sample delivery and a sandbox
// product under DIR, for trying the installer out; with --broken, a delivery
// with one example of each mistake that module-setup --check finds.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/sample_delivery.h"

int main(int argc, char** argv) {
  const bool broken = argc == 3 && std::string_view(argv[1]) == "--broken";
  if (argc != 2 && !broken) {
    std::fprintf(stderr, "usage: make-sample-delivery [--broken] DIR\n");
    return 64;
  }
  SampleLayout layout;
  std::string err;
  const char* dir = argv[argc - 1];
  if (!(broken ? WriteBrokenDelivery(dir, /*special_files=*/true, &layout, &err)
               : WriteSampleDelivery(dir, &layout, &err))) {
    std::fprintf(stderr, "make-sample-delivery: %s\n", err.c_str());
    return 1;
  }
  std::printf("delivery: %s\nproduct:  %s\nregistry: %s\n", layout.delivery.c_str(),
              layout.product.c_str(), layout.hive.c_str());
  return 0;
}
