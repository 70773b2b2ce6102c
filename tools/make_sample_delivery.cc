// make-sample-delivery DIR: writes a sample delivery and a sandbox product
// under DIR, for trying the installer out.
#include <cstdio>
#include <string>

#include "tools/sample_delivery.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample-delivery DIR\n");
    return 64;
  }
  SampleLayout layout;
  std::string err;
  if (!WriteSampleDelivery(argv[1], &layout, &err)) {
    std::fprintf(stderr, "make-sample-delivery: %s\n", err.c_str());
    return 1;
  }
  std::printf("delivery: %s\nproduct:  %s\nregistry: %s\n", layout.delivery.c_str(),
              layout.product.c_str(), layout.hive.c_str());
  return 0;
}
