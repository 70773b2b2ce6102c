// --seal: the vendor's side of a sealed delivery. Lists every file of a
// delivery with its SHA-256 and size into seal.txt and signs that list with
// an ECDSA P-256 key into seal.sig, as `openssl dgst -sha256 -sign` would.
#ifndef APP_PORTABLE_SEAL_WRITER_H_
#define APP_PORTABLE_SEAL_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

// Seals the delivery folder |delivery| with the private key in the PEM file
// |key_file|, as edition |edition|. Returns the exit status: 0 sealed, 2 the
// delivery cannot be sealed (a link, or what an install's walk does not copy:
// a special file, a name Windows cannot make, two names differing in case
// only, folders nested deeper than a copy goes), 3 its manifest cannot be
// read, 64 the key cannot be used; |out| says what was sealed, |err| why not.
int SealDelivery(std::string_view delivery, std::string_view key_file,
                 std::uint64_t edition, std::string* out, std::string* err);

#endif  // APP_PORTABLE_SEAL_WRITER_H_
