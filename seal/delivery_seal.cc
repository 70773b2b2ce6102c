#include "seal/delivery_seal.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "manifest/install_paths.h"
#include "platform/copy_pool.h"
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

// The check's words for a file that is not the one the seal lists.
constexpr std::string_view kUnlistedText = "a file the seal does not list";
constexpr std::string_view kOtherBytesText =
    "its bytes are not those the seal lists (the size is)";
std::string OtherSizeText(std::uint64_t size, std::uint64_t listed) {
  return std::to_string(size) + " bytes where the seal lists " + std::to_string(listed);
}

// Whether the delivery's file |path| holds the |size| bytes of SHA-256
// |sha256|; an unreadable one does not. |bytes| gets what was read.
bool HoldsBytes(FileSystem& files, const std::string& path, std::uint64_t size,
                std::string_view sha256, std::string* bytes) {
  std::string err;
  return files.ReadFileStart(path, static_cast<std::size_t>(size) + 1, bytes, &err) &&
         bytes->size() == size && Sha256Hex(*bytes) == sha256;
}

// One folder of the delivery as listed for the check.
struct ListedFolder {
  bool listed = false;
  std::string err;  // why it could not be listed
  std::vector<FolderEntry> entries;
};

// Whether the walk goes into the entry |e| of a folder |depth| below the
// delivery: a folder of the delivery's own, as deep as a copy goes.
//
// Security: never through a link. A sealed delivery holds none (--seal
// refuses them), and a walk through two links back to their folder would
// list 2^depth folders before any bound stopped it: a planted pair of links
// would hold an elevated install there. A link is a file the seal does not
// list (Walk).
bool Enters(const FolderEntry& e, int depth) {
  return !e.link && e.inside && e.kind == FileKind::kFolder && depth <= kMaxFolderDepth;
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "\\" + name;
}

// Every folder of the delivery the walk goes into, each listed once. The
// listings are what take the check its time (a look at each file for its
// size): they run on the copy's threads, folder trees apart, while the
// caller reads and checks seal.txt. A disc drive, which reads one place at
// a time, gets no threads: the listings then run as they are started.
class DeliveryListing {
 public:
  DeliveryListing(FileSystem& files, std::string base, unsigned workers)
      : files_(files), base_(std::move(base)), workers_(workers), pool_(workers) {}

  // Starts listing every folder below the delivery's own, whose entries are
  // |top|; returns before they are listed, unless no threads list them.
  void Start(const std::vector<FolderEntry>& top) {
    // Each folder tree the threads take is listed by one of them, whole. The
    // first levels are listed here, until there are trees enough to spread.
    std::vector<std::pair<std::string, int>> trees;
    Children("", top, 0, &trees);
    const std::size_t enough = 4 * static_cast<std::size_t>(workers_);
    for (int level = 0;
         workers_ > 0 && !trees.empty() && trees.size() < enough && level < kSpreadLevels;
         ++level) {
      std::vector<std::pair<std::string, int>> next;
      for (const auto& [below, depth] : trees) {
        const ListedFolder& listed = ListOne(below, &own_);
        Children(below, listed.entries, depth, &next);
      }
      trees = std::move(next);
    }
    for (const auto& tree : trees) {
      std::vector<Listed>& out = by_tree_.emplace_back();
      pool_.Add([this, tree, &out](std::string*) {
        ListTree(tree.first, tree.second, &out);
        return true;
      });
    }
  }

  // Waits for every listing; then |Of| may be asked.
  void Finish() {
    std::string ignored;
    pool_.Wait(&ignored);
    Index(own_);
    for (std::vector<Listed>& tree : by_tree_) Index(tree);
  }

  // The listing of the folder |below| (below the delivery), which the walk
  // goes into.
  const ListedFolder& Of(const std::string& below) const { return *by_path_.at(below); }

 private:
  struct Listed {
    std::string below;
    ListedFolder folder;
  };
  // How many levels are listed before the trees are spread: a deep, narrow
  // delivery is listed by the threads all the same.
  static constexpr int kSpreadLevels = 3;

  // The folders the walk goes into among |entries| of the folder |below|,
  // |depth| below the delivery.
  static void Children(const std::string& below, const std::vector<FolderEntry>& entries,
                       int depth, std::vector<std::pair<std::string, int>>* out) {
    for (const FolderEntry& e : entries) {
      if (Enters(e, depth)) out->emplace_back(Below(below, e.name), depth + 1);
    }
  }

  const ListedFolder& ListOne(const std::string& below, std::deque<Listed>* out) {
    Listed& listed = out->emplace_back();
    listed.below = below;
    listed.folder.listed = files_.ListFolder(base_ + "\\" + below, &listed.folder.entries,
                                             &listed.folder.err);
    return listed.folder;
  }

  // Lists the folder |below|, |depth| below the delivery, and every folder
  // below it the walk goes into, into |out|.
  void ListTree(const std::string& below, int depth, std::vector<Listed>* out) {
    Listed listed;
    listed.below = below;
    listed.folder.listed = files_.ListFolder(base_ + "\\" + below, &listed.folder.entries,
                                             &listed.folder.err);
    std::vector<std::pair<std::string, int>> children;
    Children(below, listed.folder.entries, depth, &children);
    out->push_back(std::move(listed));
    for (const auto& [child, child_depth] : children) ListTree(child, child_depth, out);
  }

  template <typename Folders>
  void Index(Folders& folders) {
    for (Listed& l : folders) by_path_.emplace(l.below, &l.folder);
  }

  FileSystem& files_;
  const std::string base_;
  const unsigned workers_;
  std::deque<Listed> own_;                   // listed here, before the spread
  std::deque<std::vector<Listed>> by_tree_;  // one for each tree spread
  std::unordered_map<std::string, const ListedFolder*> by_path_;
  // Last, so that it goes first: it waits for the listings still running.
  CopyPool pool_;
};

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
  // Starts listing the folders below it.
  void StartListing(DeliveryListing& listing) {
    listing_ = &listing;
    listing.Start(top_);
  }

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
    const ListedFolder* listed = below.empty() ? nullptr : &listing_->Of(below);
    if (listed && !listed->listed) {
      Problem("seal-file-unlisted", below,
              "the folder cannot be listed, so what it holds is unknown: " + listed->err);
      return;
    }
    for (const FolderEntry& e : listed ? listed->entries : top_) {
      const std::string path = Below(below, e.name);
      if (below.empty() && IsSealFile(e.name)) continue;
      if (!e.inside) {
        Problem("seal-file-unlisted", path, "a link that leads outside the delivery");
        continue;
      }
      if (e.link && e.kind != FileKind::kMissing) {
        const auto listed_file =
            out_.by_path.find(files_.FoldsCase() ? FoldedName(path) : path);
        if (listed_file == out_.by_path.end()) {
          Problem("seal-file-unlisted", path, "a link, which no seal lists");
        } else {
          seen[listed_file->second - out_.seal.files.data()] = 1;
          Problem("seal-file-changed", path, "a link where the seal lists a file");
        }
        continue;
      }
      if (e.kind == FileKind::kFolder) {
        if (Enters(e, depth)) {
          Walk(path, depth + 1, seen);
        } else {
          Problem("seal-file-unlisted", path, "folders deeper than any seal lists");
        }
        continue;
      }
      const auto it = out_.by_path.find(files_.FoldsCase() ? FoldedName(path) : path);
      if (e.kind != FileKind::kFile) {
        Problem("seal-file-unlisted", path,
                e.kind == FileKind::kOther ? "a FIFO, socket or device, not a sealed file"
                                           : "a link that leads to nothing");
      } else if (it == out_.by_path.end()) {
        Problem("seal-file-unlisted", path, std::string(kUnlistedText));
      } else if (it->second->size != e.size) {
        seen[it->second - out_.seal.files.data()] = 1;
        Problem("seal-file-changed", path, OtherSizeText(e.size, it->second->size));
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
        } else if (hashed && !HoldsBytes(files_, base_ + "\\" + path, it->second->size,
                                         it->second->sha256, &bytes)) {
          Problem("seal-file-changed", path, std::string(kOtherBytesText));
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

 private:
  FileSystem& files_;
  std::string base_;
  const Manifest& read_;
  DeliverySeal& out_;
  std::vector<FolderEntry> top_;
  const DeliveryListing* listing_ = nullptr;
  bool every_byte_;
};

}  // namespace

DeliverySeal ExamineSeal(Platform& platform, std::string_view delivery,
                         const Manifest& manifest, bool every_byte) {
  DeliverySeal out;
  out.folder = delivery;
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
  // The folders are listed while seal.txt is read, parsed and its
  // signature checked; nothing of the listings is taken before it holds.
  unsigned workers = 0;
  files.MediaOf(base, &workers);
  DeliveryListing listing(files, base, workers);
  examine.StartListing(listing);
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
    switch (CheckSealSignature(out.digest, out.seal, signature, keys,
                               *platform.seal.crypto)) {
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
  IndexSealFiles(out, files.FoldsCase());
  std::vector<char> seen(out.seal.files.size());
  listing.Finish();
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

void IndexSealFiles(DeliverySeal& seal, bool folds_case) {
  seal.by_path.clear();
  seal.folded.clear();
  seal.by_path.reserve(seal.seal.files.size());
  // Never grown past this: the keys view its strings.
  if (folds_case) seal.folded.reserve(seal.seal.files.size());
  for (const SealEntry& e : seal.seal.files)
    seal.by_path.emplace(
        folds_case ? std::string_view(seal.folded.emplace_back(FoldedName(e.path)))
                   : std::string_view(e.path),
        &e);
}

std::vector<SealProblem> CheckSealedFiles(FileSystem& files, std::string_view delivery,
                                          const DeliverySeal& seal,
                                          std::span<const std::string> paths) {
  std::vector<SealProblem> out;
  // Each folder is listed once, for the sizes of all its files asked of.
  std::unordered_map<std::string, std::vector<FolderEntry>> listed;
  const std::string base(delivery);
  for (const std::string& path : paths) {
    const auto it = seal.by_path.find(FileNameKey(path, files.FoldsCase()));
    if (it == seal.by_path.end()) {
      out.push_back({"seal-file-unlisted", path, std::string(kUnlistedText)});
      continue;
    }
    const SealEntry& entry = *it->second;
    const std::size_t cut = path.rfind('\\');
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut);
    const std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
    auto [at, first] = listed.try_emplace(folder);
    std::string err;
    if (first && !files.ListFolder(folder.empty() ? base : base + "\\" + folder,
                                   &at->second, &err)) {
      at->second.clear();
    }
    const auto e = std::lower_bound(
        at->second.begin(), at->second.end(), name,
        [](const FolderEntry& a, const std::string& b) { return a.name < b; });
    if (e == at->second.end() || e->name != name || e->kind != FileKind::kFile) continue;
    if (e->size != entry.size) {
      out.push_back({"seal-file-changed", path, OtherSizeText(e->size, entry.size)});
      continue;
    }
    if (entry.size > kMaxHashedInMemory) {
      // Too large to read again whole: its copy, which hashed it, found it
      // other than sealed or could not be made, and is taken at its word.
      out.push_back(
          {"seal-file-changed", path, "its copy did not hold the bytes the seal lists"});
      continue;
    }
    std::string bytes;
    if (!files.ReadFileStart(base + "\\" + path, static_cast<std::size_t>(entry.size) + 1,
                             &bytes, &err)) {
      continue;
    }
    if (bytes.size() == entry.size && Sha256Hex(bytes) == entry.sha256) continue;
    out.push_back({"seal-file-changed", path,
                   bytes.size() == entry.size
                       ? std::string(kOtherBytesText)
                       : std::string("its bytes are not those the seal lists")});
  }
  return out;
}

std::string SealProblemLine(const SealProblem& problem) {
  return (problem.path.empty() ? std::string() : ShownName(problem.path) + ": ") +
         problem.message + " [" + problem.code + "]";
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
    const std::string line = SealProblemLine(p);
    log.Line("seal: " + line);
    if (!refusal->empty()) *refusal += "\n";
    *refusal += line;
  }
  log.Line("seal: broken: refused");
  return false;
}
