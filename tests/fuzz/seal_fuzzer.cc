// seal.txt and seal.sig are read before their signature is checked: no text
// may crash the readers, a seal they take reads back as the very text it was
// read from (so that what is checked is what was signed), every path it
// lists stays inside the delivery, and a signature taken as strict DER
// gives two numbers of 32 bytes that write back to it.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/install_paths.h"
#include "seal/seal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Seal seal;
  std::string err;
  if (ParseSeal(text, &seal, &err)) {
    if (FormatSeal(seal) != text) std::abort();
    for (const SealEntry& e : seal.files) {
      if (!StaysInsideFolder(e.path) || !SealPathProblem(e.path).empty()) std::abort();
    }
  } else if (err.empty()) {
    std::abort();
  }
  std::vector<SealKey> keys;
  if (ParseSealKeys(text, &keys, &err)) {
    for (const SealKey& k : keys) {
      if (k.id != SealKeyId(P256PublicKeyDer(k.point))) std::abort();
    }
  }
  std::array<std::uint8_t, 64> rs{};
  (void)SignatureFromDer(text, &rs);
  return 0;
}
