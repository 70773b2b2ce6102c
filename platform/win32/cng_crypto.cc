/*
 * Checks an ECDSA P-256 signature through CNG: it opens the algorithm, imports the raw point as a
 * public key, then verifies the digest. A step that fails gives false, the same answer as a bad
 * signature. Each call opens and closes its own handles, so calls share no state here.
 */
#include "platform/win32/cng_crypto.h"

// clang-format off
#include "platform/win32/windows_api.h"
#include <bcrypt.h>
// clang-format on

#include <array>
#include <cstring>

namespace {

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Algorithm() {
    // The handle stays null when opening failed, and there is then nothing to close.
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle) BCryptDestroyKey(handle);
  }
};

}  // namespace

bool CngCrypto::VerifyP256(std::span<const std::uint8_t, 32> digest,
                           std::span<const std::uint8_t, 64> signature,
                           std::span<const std::uint8_t, 64> point) {
  Algorithm algorithm;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
          &algorithm.handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  // The public key blob: its header, then x and y.
  std::array<UCHAR, sizeof(BCRYPT_ECCKEY_BLOB) + 64> blob{};
  // 32 is the byte length of one coordinate, so 64 bytes of point follow the header.
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, point.data(), point.size());
  // Declared after the algorithm so that it is destroyed first, before the provider it was
  // imported through is closed.
  Key key;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm.handle, nullptr,
                                          BCRYPT_ECCPUBLIC_BLOB, &key.handle, blob.data(),
                                          static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  // CNG takes r then s, as the port does; it only reads both buffers.
  std::array<UCHAR, 32> hash{};
  std::array<UCHAR, 64> rs{};
  std::memcpy(hash.data(), digest.data(), hash.size());
  std::memcpy(rs.data(), signature.data(), rs.size());
  return BCRYPT_SUCCESS(BCryptVerifySignature(key.handle, nullptr, hash.data(),
                                              static_cast<ULONG>(hash.size()), rs.data(),
                                              static_cast<ULONG>(rs.size()), 0));
}
