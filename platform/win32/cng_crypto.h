// The cryptography port on Windows' own CNG (bcrypt.dll, in every Windows):
// no library to ship.
#ifndef PLATFORM_WIN32_CNG_CRYPTO_H_
#define PLATFORM_WIN32_CNG_CRYPTO_H_

#include "platform/seal_crypto.h"

class CngCrypto : public SealCrypto {
 public:
  bool VerifyP256(std::span<const std::uint8_t, 32> digest,
                  std::span<const std::uint8_t, 64> signature,
                  std::span<const std::uint8_t, 64> point) override;
};

#endif  // PLATFORM_WIN32_CNG_CRYPTO_H_
