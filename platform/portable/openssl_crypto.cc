#include "platform/portable/openssl_crypto.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool OpenSslCrypto::VerifyP256(std::span<const std::uint8_t, 32> digest,
                               std::span<const std::uint8_t, 64> signature,
                               std::span<const std::uint8_t, 64> point) {
  const std::string der = P256PublicKeyDer(point);
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<EVP_PKEY, PkeyFree> key(
      d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key) return false;
  const std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* sig_der = nullptr;
  const int sig_size = i2d_ECDSA_SIG(sig.get(), &sig_der);
  if (sig_size <= 0) return false;
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(
      sig_der, [](unsigned char* b) { OPENSSL_free(b); });
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_verify(ctx.get(), sig_der, static_cast<std::size_t>(sig_size),
                         digest.data(), digest.size()) == 1;
}

bool HashFd(int fd, std::string* sha256, std::uint64_t* size, std::string* err) {
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    *err = "libcrypto cannot hash";
    return false;
  }
  std::vector<unsigned char> buffer(1 << 16);
  *size = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    *size += static_cast<std::uint64_t>(n);
  }
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  sha256->clear();
  for (unsigned i = 0; i < length; ++i) {
    *sha256 += kDigits[digest[i] >> 4];
    *sha256 += kDigits[digest[i] & 15];
  }
  return true;
}
