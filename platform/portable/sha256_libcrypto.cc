/*
 * Computes SHA-256 through libcrypto, with one digest context owned by each State. Construction
 * starts the digest, Update feeds it and HexDigest ends it; a copy clones the running context, so
 * both can go on from the same prefix.
 */
#include <openssl/evp.h>

#include <new>

#include "platform/sha256.h"

namespace {

// Looked up once: a digest named anew for every file would search
// libcrypto's providers each time.
const EVP_MD* Algorithm() {
  // A failed fetch is remembered too: md stays null and later calls throw again.
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!md) throw std::bad_alloc();
  return md;
}

}  // namespace

struct Sha256::State {
  State() : context(EVP_MD_CTX_new()) {
    if (!context || EVP_DigestInit_ex(context, Algorithm(), nullptr) != 1) {
      // The destructor does not run when a constructor throws, so the context is freed here.
      EVP_MD_CTX_free(context);
      throw std::bad_alloc();
    }
  }
  State(const State& other) : context(EVP_MD_CTX_new()) {
    if (!context || EVP_MD_CTX_copy_ex(context, other.context) != 1) {
      EVP_MD_CTX_free(context);
      throw std::bad_alloc();
    }
  }
  ~State() { EVP_MD_CTX_free(context); }
  State& operator=(const State&) = delete;
  EVP_MD_CTX* context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::Sha256(const Sha256& other) : state_(std::make_unique<State>(*other.state_)) {}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  EVP_DigestUpdate(state_->context, data, size);
}

// Finishes the context itself, so no Update or second HexDigest may follow.
std::string Sha256::HexDigest() {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  return sha256_internal::HexText(digest);
}
