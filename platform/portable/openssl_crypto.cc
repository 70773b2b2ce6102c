/*
 * Checks a P-256 ECDSA signature over a digest the caller has already computed. The libcrypto
 * calls used here take the key and the signature in DER, so the raw point and the raw r and s are
 * encoded first. A failure at any step returns false, just as a mismatch does.
 */
#include "platform/portable/openssl_crypto.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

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

}  // namespace

bool OpenSslCrypto::VerifyP256(std::span<const std::uint8_t, 32> digest,
                               std::span<const std::uint8_t, 64> signature,
                               std::span<const std::uint8_t, 64> point) {
  const std::string der = P256PublicKeyDer(point);
  // d2i_PUBKEY moves the pointer it is given, hence a separate one; der must outlive the call.
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<EVP_PKEY, PkeyFree> key(
      d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key) return false;
  const std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes r and s over only when it succeeds; before that they are freed here, and
  // BN_free accepts null.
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
  // EVP_PKEY_verify gives 0 for a mismatch and a negative number for an error, so only 1 may pass.
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_verify(ctx.get(), sig_der, static_cast<std::size_t>(sig_size),
                         digest.data(), digest.size()) == 1;
}
