// The version order is a total order: antisymmetric and transitive on any
// pair and triple of texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "registry/version_order.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string a = provider.ConsumeRandomLengthString(64);
  const std::string b = provider.ConsumeRandomLengthString(64);
  const std::string c = provider.ConsumeRemainingBytesAsString();
  const int ab = Sign(CompareVersions(a, b)), ba = Sign(CompareVersions(b, a));
  const int bc = Sign(CompareVersions(b, c)), ac = Sign(CompareVersions(a, c));
  if (CompareVersions(a, a) != 0) std::abort();
  if (ab != -ba) std::abort();
  if (ab <= 0 && bc <= 0 && ac > 0) std::abort();
  if (ab >= 0 && bc >= 0 && ac < 0) std::abort();
  return 0;
}
