// The cryptography port on OpenSSL's libcrypto.
#ifndef PLATFORM_PORTABLE_OPENSSL_CRYPTO_H_
#define PLATFORM_PORTABLE_OPENSSL_CRYPTO_H_

#include <string>
#include <string_view>

#include "platform/seal_crypto.h"

class OpenSslCrypto : public SealCrypto {
 public:
  bool VerifyP256(std::span<const std::uint8_t, 32> digest,
                  std::span<const std::uint8_t, 64> signature,
                  std::span<const std::uint8_t, 64> point) override;
};

// The SHA-256 of a file's bytes (platform/sha256.h), 64 lowercase hex
// digits, from an open descriptor read to its end; |size| is what was read.
// Returns false, with |err| set, when it cannot be read.
bool HashFd(int fd, std::string* sha256, std::uint64_t* size, std::string* err);

#endif  // PLATFORM_PORTABLE_OPENSSL_CRYPTO_H_
