#include "seal/seal.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "platform/case_fold.h"
#include "platform/scratch_names.h"
#include "platform/sha256.h"
#include "platform/windows_names.h"
#include "record/install_record.h"

namespace {

// Every character looked at, with no branch for each: seal.txt holds 64
// of them on each of its tens of thousands of lines.
bool IsLowerHex(std::string_view text) {
  bool all = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    all &= (static_cast<unsigned char>(u - '0') < 10) |
           (static_cast<unsigned char>(u - 'a') < 6);
  }
  return all;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number as FormatSeal writes one: digits, no leading zero.
bool ParseNumber(std::string_view text, std::uint64_t* n) {
  if (!AllDigits(text) || text.size() > 18 || (text.size() > 1 && text[0] == '0'))
    return false;
  return std::from_chars(text.data(), text.data() + text.size(), *n).ec == std::errc();
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool DecodeBase64(std::string_view text, std::string* out) {
  std::uint32_t bits = 0;
  int have = 0;
  std::size_t pad = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    const int v = Base64Value(c);
    if (v < 0 || pad > 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out->push_back(static_cast<char>((bits >> have) & 0xff));
    }
  }
  return pad <= 2 && have < 6;
}

// One DER INTEGER at |at| in |der|, as a positive number of at most 32
// bytes, right-aligned into |out|.
bool TakeInteger(std::string_view der, std::size_t* at, std::uint8_t* out) {
  if (*at + 2 > der.size() || der[*at] != 0x02) return false;
  const std::size_t length = static_cast<unsigned char>(der[*at + 1]);
  *at += 2;
  if (length == 0 || length > 33 || *at + length > der.size()) return false;
  std::string_view value = der.substr(*at, length);
  *at += length;
  if (static_cast<unsigned char>(value[0]) & 0x80) return false;  // negative
  // Strict DER: a leading zero only where the next byte's top bit is set.
  if (value.size() > 1 && value[0] == 0 && !(static_cast<unsigned char>(value[1]) & 0x80))
    return false;
  if (value[0] == 0) value.remove_prefix(1);
  if (value.size() > 32) return false;
  std::fill(out, out + 32, 0);
  std::copy(value.begin(), value.end(), out + (32 - value.size()));
  return true;
}

// SealPathProblem of |path|, whose parts before |from| (just after a "\\")
// are known to be safe.
std::string PathProblemFrom(std::string_view path, std::size_t from) {
  if (path.empty()) return "an empty path";
  if (path.size() > 32767) return "a path longer than Windows takes";
  std::size_t start = from;
  while (true) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty()) return "an empty part (a leading, doubled or final \\)";
    if (part == "." || part == "..") return "a part \"" + std::string(part) + "\"";
    if (std::string why = CopiedNameProblem(part); !why.empty()) return why;
    if (end == path.size()) return {};
    start = end + 1;
  }
}

// Where the parts of |path| begin that |previous| does not share, folder by
// folder: just after the last "\\" the two have in common.
std::size_t SharedFolders(std::string_view path, std::string_view previous) {
  const std::size_t same =
      std::mismatch(path.begin(), path.end(), previous.begin(), previous.end()).first -
      path.begin();
  const std::size_t cut = path.substr(0, same).rfind('\\');
  return cut == std::string_view::npos ? 0 : cut + 1;
}

}  // namespace

std::string SealKeyId(std::string_view public_key_der) {
  return Sha256Hex(public_key_der).substr(0, 16);
}

std::string SealPathProblem(std::string_view path) { return PathProblemFrom(path, 0); }

bool IsSealFile(std::string_view path) {
  if (path.size() != kSealListName.size()) return false;
  const std::string folded = FoldedName(path);
  return folded == kSealListName || folded == kSealSignatureName;
}

void SortSealEntries(std::vector<SealEntry>& files) {
  std::sort(files.begin(), files.end(),
            [](const SealEntry& a, const SealEntry& b) { return a.path < b.path; });
}

std::string FormatSeal(const Seal& seal) {
  std::string text;
  text.reserve(128 + seal.files.size() * 100);
  text.append(kSealFormatLine).append("\n");
  text += "edition " + std::to_string(seal.edition) + "\n";
  text += "delivery " + seal.delivery_id + "\n";
  text += "key " + seal.key_id + "\n";
  for (const SealEntry& f : seal.files) {
    text += f.sha256;
    text += ' ';
    text += std::to_string(f.size);
    text += ' ';
    text += f.path;
    text += '\n';
  }
  return text;
}

bool ParseSeal(std::string_view text, Seal* seal, std::string* err) {
  Seal out;
  out.files.reserve(std::count(text.begin(), text.end(), '\n'));
  std::size_t line_no = 0;
  std::string_view previous;
  // By the hash of the folded path; a hash seen twice is looked into.
  std::unordered_set<std::uint64_t> folded;
  folded.reserve(out.files.capacity());
  while (!text.empty()) {
    ++line_no;
    const std::size_t end = text.find('\n');
    const auto fail = [&](std::string_view why) {
      *err = "seal.txt line " + std::to_string(line_no) + ": " + std::string(why);
      return false;
    };
    if (end == std::string_view::npos) return fail("the last line has no line end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line_no == 1) {
      if (line != kSealFormatLine)
        return fail("not a seal of a format this program reads");
      continue;
    }
    const std::size_t blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (line_no == 2) {
      if (word != "edition" || !ParseNumber(rest, &out.edition))
        return fail("expected \"edition N\"");
      continue;
    }
    if (line_no == 3) {
      if (word != "delivery" || rest.empty() || rest.find(' ') != std::string_view::npos)
        return fail("expected \"delivery ID\"");
      out.delivery_id = rest;
      continue;
    }
    if (line_no == 4) {
      if (word != "key" || rest.size() != 16 || !IsLowerHex(rest))
        return fail("expected \"key ID\"");
      out.key_id = rest;
      continue;
    }
    SealEntry entry;
    const std::size_t second = rest.find(' ');
    if (word.size() != 64 || !IsLowerHex(word) || second == std::string_view::npos ||
        !ParseNumber(rest.substr(0, second), &entry.size)) {
      return fail("expected \"SHA-256 size path\"");
    }
    entry.sha256 = word;
    entry.path = rest.substr(second + 1);
    // The folders this path shares with the one before were looked at with
    // it: most lines of a seal differ from the last in the file's name alone.
    const std::size_t from = out.files.empty() ? 0 : SharedFolders(entry.path, previous);
    if (std::string why = PathProblemFrom(entry.path, from); !why.empty())
      return fail("the path \"" + entry.path + "\" is unsafe: " + why);
    if (IsSealFile(entry.path)) return fail("the seal lists its own file");
    if (!out.files.empty() && !(previous < entry.path))
      return fail("\"" + entry.path + "\" is out of order or listed twice");
    // FNV-1a over the path as Windows compares it, made without a copy.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : entry.path) {
      hash = (hash ^ static_cast<unsigned char>(FoldedChar(c))) * 1099511628211ull;
    }
    if (!folded.insert(hash).second) {
      const std::string fold = FoldedName(entry.path);
      for (const SealEntry& e : out.files) {
        if (FoldedName(e.path) == fold)
          return fail("\"" + entry.path + "\" differs from another path in case only");
      }
    }
    previous = rest.substr(second + 1);
    out.files.push_back(std::move(entry));
  }
  if (line_no < 4) {
    *err = "seal.txt ends before its key line";
    return false;
  }
  *seal = std::move(out);
  return true;
}

bool ParseSealKeys(std::string_view pem, std::vector<SealKey>* keys, std::string* err) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  std::vector<SealKey> out;
  while (true) {
    const std::size_t dashes = pem.find("-----");
    const std::string_view before = pem.substr(0, dashes);
    if (before.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      *err = "text outside a PUBLIC KEY block";
      return false;
    }
    if (dashes == std::string_view::npos) break;
    pem.remove_prefix(dashes);
    if (pem.substr(0, kBegin.size()) != kBegin) {
      *err = "a block that is no PUBLIC KEY (only public keys may be carried)";
      return false;
    }
    pem.remove_prefix(kBegin.size());
    const std::size_t end = pem.find(kEnd);
    if (end == std::string_view::npos) {
      *err = "a PUBLIC KEY block without its end";
      return false;
    }
    std::string der;
    if (!DecodeBase64(pem.substr(0, end), &der)) {
      *err = "a PUBLIC KEY block that is not base64";
      return false;
    }
    pem.remove_prefix(end + kEnd.size());
    if (der.size() != kP256PublicKeyInfoPrefix.size() + 64 ||
        der.compare(0, kP256PublicKeyInfoPrefix.size(), kP256PublicKeyInfoPrefix) != 0) {
      *err = "a public key that is not an uncompressed ECDSA P-256 key";
      return false;
    }
    SealKey key;
    key.id = SealKeyId(der);
    std::copy(der.begin() + kP256PublicKeyInfoPrefix.size(), der.end(),
              key.point.begin());
    out.push_back(key);
  }
  *keys = std::move(out);
  return true;
}

bool SignatureFromDer(std::string_view der, std::array<std::uint8_t, 64>* rs) {
  if (der.size() < 8 || der[0] != 0x30) return false;
  const std::size_t length = static_cast<unsigned char>(der[1]);
  if (length >= 0x80 || length + 2 != der.size()) return false;
  std::size_t at = 2;
  return TakeInteger(der, &at, rs->data()) && TakeInteger(der, &at, rs->data() + 32) &&
         at == der.size();
}

SealSignature CheckSealSignature(std::string_view text_sha256, const Seal& seal,
                                 std::string_view signature_der,
                                 std::span<const SealKey> keys, SealCrypto& crypto) {
  const auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const SealKey& k) { return k.id == seal.key_id; });
  if (key == keys.end()) return SealSignature::kKeyUnknown;
  std::array<std::uint8_t, 64> rs{};
  if (!SignatureFromDer(signature_der, &rs)) return SealSignature::kBad;
  std::array<std::uint8_t, 32> digest{};
  if (text_sha256.size() != 2 * digest.size() || !IsLowerHex(text_sha256))
    return SealSignature::kBad;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const auto nibble = [&](std::size_t at) {
      const char c = text_sha256[at];
      return c <= '9' ? c - '0' : c - 'a' + 10;
    };
    digest[i] = static_cast<std::uint8_t>(nibble(2 * i) * 16 + nibble(2 * i + 1));
  }
  return crypto.VerifyP256(digest, rs, key->point) ? SealSignature::kGood
                                                   : SealSignature::kBad;
}
