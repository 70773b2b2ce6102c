// The cryptography port: what a seal's check needs of the platform's own
// library (libcrypto on the portable program, CNG on Windows). Nothing here
// is written by hand.
#ifndef PLATFORM_SEAL_CRYPTO_H_
#define PLATFORM_SEAL_CRYPTO_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class SealCrypto {
 public:
  virtual ~SealCrypto() = default;
  // Whether |signature| (r then s, 32 bytes each, big-endian) is an ECDSA
  // P-256 signature of the SHA-256 digest |digest| by the public key |point|
  // (x then y, 32 bytes each). False on any failure of the library.
  virtual bool VerifyP256(std::span<const std::uint8_t, 32> digest,
                          std::span<const std::uint8_t, 64> signature,
                          std::span<const std::uint8_t, 64> point) = 0;
};

// A P-256 key's SubjectPublicKeyInfo DER up to its point: the algorithm
// (id-ecPublicKey, prime256v1) and an uncompressed point's first byte.
inline constexpr std::string_view kP256PublicKeyInfoPrefix(
    "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d"
    "\x03\x01\x07\x03\x42\x00\x04",
    27);

// The SubjectPublicKeyInfo DER of the P-256 key at |point|: the form a
// platform's library reads a public key in.
std::string P256PublicKeyDer(std::span<const std::uint8_t, 64> point);

// A port that verifies nothing: every signature is refused. For a program
// built without the platform's library, which must then install no sealed
// delivery it was told to trust.
SealCrypto& NoSealCrypto();

// What a program trusts a delivery's seal by.
struct SealTrust {
  // The PEM text of the public keys the program carries from its build;
  // empty: none, and deliveries install as they are.
  std::string_view keys_pem;
  SealCrypto* crypto = &NoSealCrypto();
};

#endif  // PLATFORM_SEAL_CRYPTO_H_
