#include "platform/scratch_names.h"

#include <random>

#include "platform/sha256.h"

std::string ScratchPrefix(std::string_view token) {
  return ".module-setup-" + std::string(token) + "-";
}

std::string KeptName(std::string_view tag, std::string_view name) {
  // The file's own name is hashed: it may be as long as a name can be.
  Sha256 hash;
  hash.Update(name.data(), name.size());
  return ScratchPrefix(tag) + hash.HexDigest().substr(0, 16) + ".kept";
}

std::string NewRunToken(unsigned long process) {
  std::random_device random;
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(random()) << 32) ^ static_cast<std::uint64_t>(random());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token = std::to_string(process) + "-";
  for (int shift = 60; shift >= 0; shift -= 4) token += kHex[(bits >> shift) & 15];
  return token;
}
