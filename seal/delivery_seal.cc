#include "seal/delivery_seal.h"

#include <algorithm>

#include "manifest/install_paths.h"
#include "platform/folder_walk.h"
#include "platform/sha256.h"
#include "record/install_record.h"

namespace {

// The longest seal.txt read: some 300,000 files' lines.
constexpr std::size_t kMaxSealText = 32u << 20;
// A valid DER signature of P-256 is at most 72 bytes.
constexpr std::size_t kMaxSignature = 256;
// The largest file read whole to hash it: a larger one is held to the seal
// by the copy alone.
constexpr std::uint64_t kMaxHashedInMemory = 256u << 20;
// The manifest, as the seal lists it.
constexpr std::string_view kManifestName = "info.txt";

class Examiner {
 public:
  Examiner(Platform& platform, std::string_view delivery, const Manifest& read,
           DeliverySeal& out, bool every_byte)
      : files_(platform.files),
        base_(delivery),
        read_(read),
        out_(out),
        every_byte_(every_byte) {}

  void Problem(std::string code, std::string path, std::string message) {
    out_.problems.push_back({std::move(code), std::move(path), std::move(message)});
  }

  // Lists the delivery's own folder, which the reads and the walk share.
  bool ListTop(std::string* err) { return files_.ListFolder(base_, &top_, err); }

  // Reads the whole of |name| in the delivery, at most |max| bytes.
  bool Read(std::string_view name, std::size_t max, std::string* bytes) {
    const std::string path = base_ + "\\" + std::string(name);
    std::string err;
    const auto listed = std::find_if(top_.begin(), top_.end(), [&](const FolderEntry& e) {
      return FoldedName(e.name) == name;
    });
    if (listed == top_.end() || listed->kind != FileKind::kFile) {
      Problem("seal-signature", std::string(name),
              std::string(name) +
                  " is missing or no regular file: the seal cannot be "
                  "checked without it");
      return false;
    }
    // Read up to its listed size and a byte more, never to |max|: the
    // buffer is made as large as asked.
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(listed->size, max));
    if (!files_.ReadFileStart(path, size + 1, bytes, &err)) {
      Problem("seal-signature", std::string(name),
              std::string(name) + " cannot be read: " + err);
      return false;
    }
    if (bytes->size() > max) {
      Problem("seal-signature", std::string(name),
              std::string(name) + " is longer than any seal: not read");
      return false;
    }
    return true;
  }

  // Holds every file below the folder |below| (empty: the delivery) to the
  // seal's list, marking each listed file it finds.
  void Walk(const std::string& below, int depth, std::vector<char>& seen) {
    std::vector<FolderEntry> entries;
    std::string err;
    const std::string folder = below.empty() ? base_ : base_ + "\\" + below;
    if (below.empty()) {
      entries = top_;
    } else if (!files_.ListFolder(folder, &entries, &err)) {
      Problem("seal-file-unlisted", below,
              "the folder cannot be listed, so what it holds is unknown: " + err);
      return;
    }
    for (const FolderEntry& e : entries) {
      const std::string path = below.empty() ? e.name : below + "\\" + e.name;
      if (below.empty() && IsSealFile(e.name)) continue;
      if (!e.inside) {
        Problem("seal-file-unlisted", path, "a link that leads outside the delivery");
        continue;
      }
      if (e.kind == FileKind::kFolder) {
        // As deep as a copy goes, which also ends a walk through links in a
        // circle.
        if (depth > kMaxFolderDepth) {
          Problem("seal-file-unlisted", path, "folders deeper than any seal lists");
        } else {
          Walk(path, depth + 1, seen);
        }
        continue;
      }
      const auto it = out_.by_path.find(files_.FoldsCase() ? FoldedName(path) : path);
      if (e.kind != FileKind::kFile) {
        Problem("seal-file-unlisted", path,
                e.kind == FileKind::kOther ? "a FIFO, socket or device, not a sealed file"
                                           : "a link that leads to nothing");
      } else if (it == out_.by_path.end()) {
        Problem("seal-file-unlisted", path, "a file the seal does not list");
      } else if (it->second->size != e.size) {
        seen[it->second - out_.seal.files.data()] = 1;
        Problem("seal-file-changed", path,
                std::to_string(e.size) + " bytes where the seal lists " +
                    std::to_string(it->second->size));
      } else {
        seen[it->second - out_.seal.files.data()] = 1;
        // The files beside the content folders (the manifest, the
        // documents, the clip) are small and read before any content is
        // copied: held to their hashes here, before anything is written.
        // (A file larger than a read in memory is left to the copy, which
        // hashes it as it goes.)
        const bool hashed =
            (below.empty() || every_byte_) && it->second->size <= kMaxHashedInMemory;
        const bool manifest =
            below.empty() &&
            (files_.FoldsCase() ? FoldedName(path) : path) == kManifestName;
        std::string bytes;
        if (manifest && !hashed) {
          Problem("seal-file-changed", path,
                  "larger than a manifest held to its seal may be: not read");
        } else if (hashed && !Holds(path, *it->second, &bytes)) {
          Problem("seal-file-changed", path,
                  "its bytes are not those the seal lists (the size is)");
        } else if (manifest && !(ManifestOfBytes(std::move(bytes)).manifest == read_)) {
          // The run acts on the manifest it read before this check: a file
          // put in its place in between would have it act on lines nobody
          // sealed.
          Problem("seal-file-changed", path,
                  "it changed after it was read: what the run read is not the "
                  "sealed manifest");
        }
      }
    }
  }

  // Whether |path| holds the bytes |entry| lists, which it leaves in |bytes|.
  bool Holds(const std::string& path, const SealEntry& entry, std::string* bytes) {
    std::string err;
    return files_.ReadFileStart(base_ + "\\" + path,
                                static_cast<std::size_t>(entry.size) + 1, bytes, &err) &&
           bytes->size() == entry.size && Sha256Hex(*bytes) == entry.sha256;
  }

 private:
  FileSystem& files_;
  std::string base_;
  const Manifest& read_;
  DeliverySeal& out_;
  std::vector<FolderEntry> top_;
  bool every_byte_;
};

}  // namespace

DeliverySeal ExamineSeal(Platform& platform, std::string_view delivery,
                         const Manifest& manifest, bool every_byte) {
  DeliverySeal out;
  out.keys_carried = !platform.seal.keys_pem.empty();
  FileSystem& files = platform.files;
  const std::string base(delivery);
  if (files.KindOf(base + "\\" + std::string(kSealListName)) == FileKind::kMissing &&
      files.KindOf(base + "\\" + std::string(kSealSignatureName)) == FileKind::kMissing) {
    out.status = SealStatus::kMissing;
    out.problems.push_back(
        {"seal-missing", "", "the delivery is not sealed (no seal.txt, no seal.sig)"});
    return out;
  }
  if (!out.keys_carried) {
    // Nothing a seal says is taken without its signature checked.
    out.status = SealStatus::kNotChecked;
    return out;
  }
  Examiner examine(platform, delivery, manifest, out, every_byte);
  std::string text, signature, err;
  if (!examine.ListTop(&err)) {
    examine.Problem("seal-signature", "", "the delivery cannot be listed: " + err);
    out.status = SealStatus::kBroken;
    return out;
  }
  const bool read = examine.Read(kSealListName, kMaxSealText, &text) &&
                    examine.Read(kSealSignatureName, kMaxSignature, &signature);
  if (read) out.digest = Sha256Hex(text);
  if (read && !ParseSeal(text, &out.seal, &err)) {
    examine.Problem("seal-signature", std::string(kSealListName),
                    err + ": not a seal as --seal writes one");
  }
  std::vector<SealKey> keys;
  if (out.problems.empty() && !ParseSealKeys(platform.seal.keys_pem, &keys, &err)) {
    examine.Problem("seal-key-unknown", "",
                    "the seal keys this program carries cannot be read: " + err);
  }
  if (out.problems.empty()) {
    switch (CheckSealSignature(text, out.seal, signature, keys, *platform.seal.crypto)) {
      case SealSignature::kGood:
        break;
      case SealSignature::kKeyUnknown:
        examine.Problem(
            "seal-key-unknown", std::string(kSealSignatureName),
            "signed by key " + out.seal.key_id + ", which this program does not carry");
        break;
      case SealSignature::kBad:
        examine.Problem("seal-signature", std::string(kSealSignatureName),
                        "not key " + out.seal.key_id +
                            "'s signature of this seal.txt: the list was changed, or "
                            "signed by another key");
        break;
    }
  }
  if (!out.problems.empty()) {
    // A list whose signature fails says nothing about the files.
    out.status = SealStatus::kBroken;
    return out;
  }
  const std::string id = RecordId(manifest.ModuleStrings);
  if (out.seal.delivery_id != id) {
    examine.Problem("seal-file-changed", "info.txt",
                    "the seal is of the delivery " + out.seal.delivery_id +
                        ", and this info.txt makes " + id);
  }
  const bool folds = files.FoldsCase();
  out.by_path.reserve(out.seal.files.size());
  if (folds) out.folded.reserve(out.seal.files.size());
  for (const SealEntry& e : out.seal.files)
    out.by_path.emplace(
        folds ? std::string_view(out.folded.emplace_back(FoldedName(e.path)))
              : std::string_view(e.path),
        &e);
  std::vector<char> seen(out.seal.files.size());
  examine.Walk("", 0, seen);
  for (const SealEntry& e : out.seal.files) {
    if (!seen[&e - out.seal.files.data()]) {
      examine.Problem("seal-file-missing", e.path,
                      "listed in the seal, not in the delivery");
    }
  }
  out.status = out.problems.empty() ? SealStatus::kVerified : SealStatus::kBroken;
  if (out.status != SealStatus::kVerified) out.by_path.clear();
  return out;
}

std::string_view SealStatusName(SealStatus status) {
  switch (status) {
    case SealStatus::kMissing:
      return "missing";
    case SealStatus::kVerified:
      return "verified";
    case SealStatus::kBroken:
      return "broken";
    case SealStatus::kNotChecked:
      return "unchecked";
  }
  return "unknown";
}

bool SealAllows(Platform& platform, const DeliverySeal& found, bool allow_unsealed,
                std::string* refusal) {
  LogSink& log = platform.log;
  switch (found.status) {
    case SealStatus::kVerified:
      log.Line("seal: verified: edition " + std::to_string(found.seal.edition) +
               ", key " + found.seal.key_id + ", " +
               std::to_string(found.seal.files.size()) +
               " files listed, each held to its hash as it is copied");
      return true;
    case SealStatus::kNotChecked:
      log.Line("seal: found, not checked: this program carries no seal keys");
      return true;
    case SealStatus::kMissing:
      if (!found.keys_carried) return true;
      if (allow_unsealed) {
        log.Line("seal: none; installed unsealed, as the command line allows");
        return true;
      }
      *refusal =
          "the delivery is not sealed, and this program installs sealed deliveries "
          "only";
      log.Line("seal: none: refused");
      return false;
    case SealStatus::kBroken:
      break;
  }
  refusal->clear();
  for (const SealProblem& p : found.problems) {
    const std::string line = (p.path.empty() ? std::string() : ShownName(p.path) + ": ") +
                             p.message + " [" + p.code + "]";
    log.Line("seal: " + line);
    if (!refusal->empty()) *refusal += "\n";
    *refusal += line;
  }
  log.Line("seal: broken: refused");
  return false;
}
