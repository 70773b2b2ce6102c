/*
 * Builds and recognises scratch names and vets the names a delivery brings. Run prefixes and kept
 * names both come out of ScratchPrefix, so one constant ties what is made to what IsScratchName
 * catches and CopiedNameProblem refuses. NewRunToken and IsRunToken must likewise agree on one
 * token shape.
 */
#include "platform/scratch_names.h"

#include <random>

#include "platform/case_fold.h"
#include "platform/sha256.h"
#include "platform/windows_names.h"

namespace {

constexpr std::string_view kScratchStart = ".module-setup-";

}  // namespace

std::string ScratchPrefix(std::string_view token) {
  return std::string(kScratchStart) + std::string(token) + "-";
}

bool IsScratchName(std::string_view name) {
  if (name.size() < kScratchStart.size()) return false;
  for (std::size_t i = 0; i < kScratchStart.size(); ++i) {
    // Only the name's side is folded, so kScratchStart must stay in lower case.
    if (FoldedChar(name[i]) != kScratchStart[i]) return false;
  }
  return true;
}

std::string CopiedNameProblem(std::string_view name) {
  if (std::string why = WindowsNameProblem(name); !why.empty()) return why;
  if (IsScratchName(name)) {
    return "the name begins with \"" + std::string(kScratchStart) +
           "\", which the installer keeps for its own scratch files";
  }
  if (MayBeShortName(name)) {
    return "the name has the form of a short (8.3) name, under which Windows may "
           "find another file";
  }
  return {};
}

std::string KeptName(std::string_view tag, std::string_view name) {
  // The file's own name is hashed: it may be as long as a name can be.
  Sha256 hash;
  hash.Update(name.data(), name.size());
  // The same tag and name give the same result, so a kept file can be found again by computing its
  // name.
  return ScratchPrefix(tag) + hash.HexDigest().substr(0, 16) + ".kept";
}

bool IsRunToken(std::string_view token) {
  const std::size_t dash = token.find('-');
  // Without a dash, substr takes the whole token: "18154" is checked as a process id alone.
  const std::string_view process = token.substr(0, dash);
  if (process.empty() || process.size() > 20 ||
      process.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  if (dash == std::string_view::npos) return true;
  const std::string_view bits = token.substr(dash + 1);
  return bits.size() == 16 &&
         bits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string NewRunToken(unsigned long process) {
  std::random_device random;
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(random()) << 32) ^ static_cast<std::uint64_t>(random());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token = std::to_string(process) + "-";
  // Shifts 60 down to 0 give exactly 16 digits, leading zeros included, as IsRunToken demands.
  for (int shift = 60; shift >= 0; shift -= 4) token += kHex[(bits >> shift) & 15];
  return token;
}
