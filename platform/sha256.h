// SHA-256 by the platform's own library (libcrypto on the portable program,
// CNG on Windows; the build takes one of platform/sha256_libcrypto.cc and
// platform/sha256_cng.cc), for the install record, the stamps, the journal
// and the seal: what each written file held.
//
// No member throws except std::bad_alloc, which also stands for the library
// failing to make a hash (it fails only when short of memory).
#ifndef PLATFORM_SHA256_H_
#define PLATFORM_SHA256_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  // Goes on from where |other| stands, apart from it: a digest of the text
  // so far while |other| goes on.
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256&) = delete;
  // Adds |size| bytes at |data| to the text being hashed.
  void Update(const void* data, std::size_t size);
  // The digest as 64 lowercase hex digits. Ends the hash: call once.
  std::string HexDigest();

 private:
  struct State;  // the library's hash object
  std::unique_ptr<State> state_;
};

// The digest of |text| as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view text);

namespace sha256_internal {

// |digest| (32 bytes) as 64 lowercase hex digits.
std::string HexText(const unsigned char* digest);

}  // namespace sha256_internal

#endif  // PLATFORM_SHA256_H_
