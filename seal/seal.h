// A delivery's seal: seal.txt lists every file of the delivery with its
// SHA-256 and size, and seal.sig is one ECDSA P-256 signature over that list.
// One signature over the whole set is what shows a file missing, a file
// added or files mixed from two releases; a signature per file could not.
#ifndef SEAL_SEAL_H_
#define SEAL_SEAL_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seal_crypto.h"

inline constexpr std::string_view kSealListName = "seal.txt";
inline constexpr std::string_view kSealSignatureName = "seal.sig";
// The first line of every seal.txt of this format.
inline constexpr std::string_view kSealFormatLine = "module-setup seal 1";

struct SealEntry {
  std::string sha256;  // 64 lowercase hex digits
  std::uint64_t size = 0;
  std::string path;  // below the delivery, "\"-joined
};

struct Seal {
  std::uint64_t edition = 1;
  std::string delivery_id;       // RecordId of the delivery's module strings
  std::string key_id;            // SealKeyId of the key that signed it
  std::vector<SealEntry> files;  // sorted by path, bytewise
};

// A P-256 public key the program trusts.
struct SealKey {
  std::string id;                        // SealKeyId of its DER form
  std::array<std::uint8_t, 64> point{};  // x then y, big-endian
};

// The key id seal.txt names a key by: the first 16 hex digits of the SHA-256
// of its SubjectPublicKeyInfo DER.
std::string SealKeyId(std::string_view public_key_der);

// Why |path| (below the delivery, "\"-joined) is no path a seal may list:
// empty, absolute, a part that is empty, "." or "..", or a name Windows
// cannot make. Empty text when it is one.
std::string SealPathProblem(std::string_view path);

// Whether a file's path below the delivery is one of the seal's own files.
bool IsSealFile(std::string_view path);

// seal.txt's text for |seal|, whose files must be sorted (SortSealEntries).
std::string FormatSeal(const Seal& seal);
void SortSealEntries(std::vector<SealEntry>& files);

// Reads seal.txt's text. Returns false, with |err| saying which line and
// what is wrong, for anything but a text FormatSeal would write: every path
// safe, sorted, none listed twice (in any case), the seal files not listed.
bool ParseSeal(std::string_view text, Seal* seal, std::string* err);

// Reads the P-256 public keys of a PEM text ("BEGIN PUBLIC KEY" blocks, any
// number, blank lines between). Returns false, with |err| set, for any other
// block (a private key above all), a key of another kind or curve, or bad
// base64.
bool ParseSealKeys(std::string_view pem, std::vector<SealKey>* keys, std::string* err);

// An ECDSA signature's DER form as r then s, 32 bytes each. Returns false for
// anything but strict DER of two integers that fit.
bool SignatureFromDer(std::string_view der, std::array<std::uint8_t, 64>* rs);

// What the signature check of a seal found.
enum class SealSignature {
  kGood,        // signed by the key seal.txt names, which the program carries
  kKeyUnknown,  // seal.txt names a key the program does not carry
  kBad,         // the signature is not the named key's over this seal.txt
};

// Checks |signature_der| over seal.txt as read, parsed into |seal|, whose
// SHA-256 is |text_sha256| (hex: the digest the record keeps), against
// |keys|, through |crypto|.
SealSignature CheckSealSignature(std::string_view text_sha256, const Seal& seal,
                                 std::string_view signature_der,
                                 std::span<const SealKey> keys, SealCrypto& crypto);

#endif  // SEAL_SEAL_H_
