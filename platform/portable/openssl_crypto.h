// The cryptography port on OpenSSL's libcrypto.
#ifndef PLATFORM_PORTABLE_OPENSSL_CRYPTO_H_
#define PLATFORM_PORTABLE_OPENSSL_CRYPTO_H_

#include <string>
#include <string_view>

#include "platform/seal_crypto.h"

// Keeps no state between calls: VerifyP256 builds and frees its own OpenSSL objects, and answers
// false for a malformed key as for a wrong signature.
class OpenSslCrypto : public SealCrypto {
 public:
  bool VerifyP256(std::span<const std::uint8_t, 32> digest,
                  std::span<const std::uint8_t, 64> signature,
                  std::span<const std::uint8_t, 64> point) override;
};

#endif  // PLATFORM_PORTABLE_OPENSSL_CRYPTO_H_
