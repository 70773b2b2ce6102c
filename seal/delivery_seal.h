// A delivery's seal as this program finds it: read, its signature checked
// against the keys the program carries, and the delivery's files held to
// the list. Decided here once, for the install, the repair and the check.
#ifndef SEAL_DELIVERY_SEAL_H_
#define SEAL_DELIVERY_SEAL_H_

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "manifest/manifest.h"
#include "platform/platform.h"
#include "seal/seal.h"

// One thing wrong with a seal, by the code --check reports it under
// ("seal-missing", "seal-signature", "seal-key-unknown", "seal-file-missing",
// "seal-file-unlisted", "seal-file-changed", "seal-edition-older").
struct SealProblem {
  std::string code;
  std::string path;  // below the delivery; empty: the seal as a whole
  std::string message;
};

enum class SealStatus {
  kMissing,     // the delivery has no seal
  kVerified,    // signed by a carried key, and the delivery holds its list
  kBroken,      // a seal that fails: see |problems|
  kNotChecked,  // a seal this program cannot check: it carries no keys
};

struct DeliverySeal {
  DeliverySeal() = default;
  // Moved only: |by_path| points into |seal|'s files.
  DeliverySeal(DeliverySeal&&) = default;
  DeliverySeal& operator=(DeliverySeal&&) = default;
  DeliverySeal(const DeliverySeal&) = delete;
  DeliverySeal& operator=(const DeliverySeal&) = delete;

  SealStatus status = SealStatus::kMissing;
  bool keys_carried = false;
  std::string folder;  // the delivery's, as ExamineSeal was given it
  Seal seal;           // as read, when seal.txt could be read
  std::string digest;  // the SHA-256 of seal.txt as read
  std::vector<SealProblem> problems;
  // From a verified seal: the listed files by FileNameKey of their path,
  // viewing the paths in |seal|, or their folded forms in |folded| where the
  // file system folds case (made once, never grown).
  std::unordered_map<std::string_view, const SealEntry*> by_path;
  std::vector<std::string> folded;
};

// The seal of the delivery |delivery| (the folder that holds info.txt),
// whose manifest, as the run read it, is |manifest|. Reads only inside the
// delivery. The files beside the content folders are held to their hashes,
// and the manifest's sealed bytes must say what |manifest| says; with
// |every_byte| the content files too are held to their hashes (an install
// hashes those as it copies them).
DeliverySeal ExamineSeal(Platform& platform, std::string_view delivery,
                         const Manifest& read, bool every_byte = false);

// Makes |seal|'s |by_path| (and |folded|) of the files its seal lists, as a
// file system that does or does not fold case finds them.
void IndexSealFiles(DeliverySeal& seal, bool folds_case);

// What the check finds of each of the delivery's files |paths| (below the
// delivery |delivery|), looked at again through |files| against the verified
// |seal|: one it does not list, or one of another size or other bytes than it
// lists. A file that holds what it lists, or cannot be looked at, is no
// finding.
std::vector<SealProblem> CheckSealedFiles(FileSystem& files, std::string_view delivery,
                                          const DeliverySeal& seal,
                                          std::span<const std::string> paths);

// |problem| as a line of the log or a box names it: "PATH: MESSAGE [CODE]".
std::string SealProblemLine(const SealProblem& problem);

// The status as one word, for logs and reports ("missing", "verified",
// "broken", "unchecked").
std::string_view SealStatusName(SealStatus status);

// How an install or repair takes a delivery's seal.
struct SealOptions {
  // A program that carries seal keys installs an unsealed delivery anyway.
  bool allow_unsealed = false;
  // A sealed edition older than the installed one is installed anyway.
  bool allow_downgrade = false;
};

// What an install or repair does with the delivery's seal: true to go on,
// false to refuse (exit status 2) with |refusal| saying why, a line per
// problem. Logs what it decided.
bool SealAllows(Platform& platform, const DeliverySeal& found, bool allow_unsealed,
                std::string* refusal);

#endif  // SEAL_DELIVERY_SEAL_H_
