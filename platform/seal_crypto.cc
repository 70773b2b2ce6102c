/*
 * Joins the fixed DER prefix to a raw point, and supplies the fallback port that refuses every
 * signature.
 */
#include "platform/seal_crypto.h"

std::string P256PublicKeyDer(std::span<const std::uint8_t, 64> point) {
  std::string der(kP256PublicKeyInfoPrefix);
  // 27 prefix bytes and 64 of point make 91.
  der.append(reinterpret_cast<const char*>(point.data()), point.size());
  return der;
}

SealCrypto& NoSealCrypto() {
  struct None : SealCrypto {
    bool VerifyP256(std::span<const std::uint8_t, 32>, std::span<const std::uint8_t, 64>,
                    std::span<const std::uint8_t, 64>) override {
      return false;
    }
  };
  static None none;
  return none;
}
