// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <limits>
#include <new>

#include "platform/sha256.h"

namespace {

// The provider, opened once for every hash of the process: each hash then
// only makes its own object.
class Provider {
 public:
  Provider() {
    // A failure is kept as null instead of thrown, so the static below counts as built and the
    // open is not tried again.
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      handle_ = nullptr;
    }
  }
  ~Provider() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// The first call opens the provider, and threads arriving meanwhile wait for it. After a failed
// open each call throws.
BCRYPT_ALG_HANDLE Algorithm() {
  static const Provider provider;
  if (!provider.get()) throw std::bad_alloc();
  return provider.get();
}

}  // namespace

struct Sha256::State {
  // CNG keeps the hash object's memory itself.
  State() {
    // When this throws, the destructor does not run, so no null hash is destroyed.
    if (!BCRYPT_SUCCESS(
            BCryptCreateHash(Algorithm(), &hash, nullptr, 0, nullptr, 0, 0))) {
      throw std::bad_alloc();
    }
  }
  // Copies the running state, so both hashes can go on separately from the same data.
  State(const State& other) {
    if (!BCRYPT_SUCCESS(BCryptDuplicateHash(other.hash, &hash, nullptr, 0, 0))) {
      throw std::bad_alloc();
    }
  }
  ~State() { BCryptDestroyHash(hash); }
  State& operator=(const State&) = delete;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::Sha256(const Sha256& other) : state_(std::make_unique<State>(*other.state_)) {}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));  // only read
  while (size > 0) {
    // CNG takes a ULONG length, so larger data goes in pieces: 5368709120 bytes become 4294967295
    // and then 1073741825.
    const auto piece = static_cast<ULONG>(
        std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    BCryptHashData(state_->hash, bytes, piece, 0);
    bytes += piece;
    size -= piece;
  }
}

// Finishing uses up the hash object; for a digest midway, copy the Sha256 first and finish the
// copy.
std::string Sha256::HexDigest() {
  unsigned char digest[32];
  BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
  return sha256_internal::HexText(digest);
}
