// SHA-256, for the install record: what each written file held.
#ifndef PLATFORM_SHA256_H_
#define PLATFORM_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
 public:
  Sha256();
  // Adds |size| bytes at |data| to the text being hashed.
  void Update(const void* data, std::size_t size);
  // The digest as 64 lowercase hex digits. Ends the hash: call once.
  std::string HexDigest();

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

// The digest of |text| as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view text);

namespace sha256_internal {

using Compress = void (*)(std::uint32_t* state, const std::uint8_t* blocks,
                          std::size_t count);
// Adds |count| 64-byte blocks to |state|, in plain C++.
void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks,
                      std::size_t count);
// The same with the processor's SHA instructions; null where it has none.
Compress HardwareCompress();

}  // namespace sha256_internal

#endif  // PLATFORM_SHA256_H_
