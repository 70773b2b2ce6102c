/*
 * Hashes a whole text in one call and spells raw digests as hex.
 */
#include "platform/sha256.h"

std::string Sha256Hex(std::string_view text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return hash.HexDigest();
}

std::string sha256_internal::HexText(const unsigned char* digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 32; ++i) {
    // The high half goes first: byte 0x4f becomes "4f".
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return out;
}
