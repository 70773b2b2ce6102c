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
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

// The digest of |text| as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view text);

#endif  // PLATFORM_SHA256_H_
