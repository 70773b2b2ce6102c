/*
 * Compares an install record with what stands on disk and in the registry now. The other
 * deliveries' records are read once up front; then files, folders and values are walked in that
 * order, each mismatch going through one lambda into the result. A file or value whose content
 * differs is first looked up among what the other records hold, and is left out when one of them
 * holds it as it now is; folders get no such lookup. A final sort orders the differences.
 */
#include "record/record_compare.h"

#include <algorithm>

#include "manifest/install_paths.h"
#include "record/other_records.h"
#include "registry/product.h"

namespace {

std::string ValueName(const RecordedValue& v) { return v.key + "\\" + v.name; }

// Whether the file at |path|, found as |facts|, is what another delivery's
// install wrote there. A file read for another size is read once more.
bool OthersHoldFile(FileSystem& files, const OthersHold& others, const std::string& key,
                    const std::string& path, FileFacts facts) {
  const std::span<const HeldFile> held = others.FileHolders(key);
  if (held.empty()) return false;
  // An empty digest means the content has not been hashed yet. It is hashed only when some holder
  // recorded the size found: with 120 bytes on disk, a holder of 120 leads to a second read, while
  // a lone holder of 130 ends the search here.
  if (facts.sha256.empty()) {
    const bool any = std::any_of(held.begin(), held.end(), [&](const HeldFile& h) {
      return h.file->size == facts.size;
    });
    std::string err;
    if (!any || !files.Inspect(path, facts.size, &facts, &err)) return false;
  }
  // Size and digest must both match within one holder. The size is tested again because the second
  // Inspect may have filled |facts| anew.
  return std::any_of(held.begin(), held.end(), [&](const HeldFile& h) {
    return h.file->size == facts.size && h.file->sha256 == facts.sha256;
  });
}

}  // namespace

Comparison CompareWithRecord(Platform& platform, const InstallRecord& record,
                             std::string_view product_folder, std::string_view product_id,
                             const CompareProgress& progress) {
  Comparison out;
  // One that cannot be read vouches for nothing: what differs stays reported.
  const OthersHold others = ReadOthers(platform, record.id, product_id);
  const bool folds_case = platform.files.FoldsCase();
  FileSystem& files = platform.files;
  const auto differ = [&](ItemKind kind, ItemState state, std::string name,
                          std::string detail, std::size_t index) {
    out.differences.push_back({kind, state, std::move(name), std::move(detail), index});
  };
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    const RecordedFile& f = record.files[i];
    ++out.files;
    out.bytes += f.size;
    // Progress is told before the file is looked at, for the first file, every 256th after it, and
    // the last: with 600 files, |done| is 1, 257, 513 and 600.
    if (progress && (i % 256 == 0 || i + 1 == record.files.size())) {
      progress(i + 1, record.files.size());
    }
    FileFacts facts;
    std::string err;
    const std::string path = InProductFolder(product_folder, f.path);
    const bool seen = files.Inspect(path, f.size, &facts, &err);
    if (!seen) {
      // The kind is used even though Inspect failed, since it tells an absent file from a link and
      // from one that could not be read; only the last passes on |err|.
      switch (facts.kind) {
        case FileKind::kMissing:
          differ(ItemKind::kFile, ItemState::kMissing, f.path, "no file there", i);
          break;
        case FileKind::kOther:
          differ(ItemKind::kFile, ItemState::kChanged, f.path,
                 "a link or special file stands there", i);
          break;
        default:
          differ(ItemKind::kFile, ItemState::kUnreadable, f.path, err, i);
      }
    } else if (facts.kind == FileKind::kFolder) {
      differ(ItemKind::kFile, ItemState::kChanged, f.path, "a folder stands there", i);
    } else if (facts.size != f.size || facts.sha256 != f.sha256) {
      // Each file adds at most one difference, as the branches exclude each other: content is
      // judged before permissions, and permissions before the owner.
      if (!OthersHoldFile(files, others, FileNameKey(f.path, folds_case), path, facts)) {
        differ(ItemKind::kFile, ItemState::kChanged, f.path,
               facts.size != f.size ? std::to_string(facts.size) + " bytes, " +
                                          std::to_string(f.size) + " installed"
                                    : "other content of the same size",
               i);
      }
    } else if (facts.loose) {
      // What the install made, as it made it: a set-id bit or write for
      // every account turns the same bytes into another file.
      differ(ItemKind::kFile, ItemState::kChanged, f.path, facts.why_loose, i);
    } else if (!record.owner.empty() && facts.owner != record.owner) {
      differ(ItemKind::kFile, ItemState::kChanged, f.path,
             "belongs to " + facts.owner + ", installed by " + record.owner, i);
    }
  }
  for (std::size_t i = 0; i < record.folders.size(); ++i) {
    ++out.folders;
    FileFacts facts;
    std::string err;
    // The result is not tested, because the kind alone decides; a folder has no recorded size, so
    // 0 is passed.
    files.Inspect(InProductFolder(product_folder, record.folders[i]), 0, &facts, &err);
    if (facts.kind == FileKind::kMissing) {
      differ(ItemKind::kFolder, ItemState::kMissing, record.folders[i], "no folder there",
             i);
    } else if (facts.kind != FileKind::kFolder) {
      differ(ItemKind::kFolder, ItemState::kChanged, record.folders[i],
             "no folder stands there", i);
    }
  }
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    const RecordedValue& v = record.values[i];
    ++out.values;
    ScopedRegKey key(platform.registry);
    std::string now;
    // The value is queried only once its key is open, and a failure of either step is reported as
    // a missing value.
    if (platform.registry.OpenKey(kHkeyLocalMachine, v.key, 0, kKeyRead, key.receive()) !=
            kRegOk ||
        !QueryStringValue(platform.registry, key.get(), v.name, &now)) {
      differ(ItemKind::kValue, ItemState::kMissing, ValueName(v), "no such value", i);
    } else if (now != v.text) {
      // If the record says "A", the registry "B", and one other record holds "B" under the same
      // key, nothing is reported.
      const auto it = others.values.find(ValueKey(v));
      if (it == others.values.end() ||
          std::none_of(it->second.begin(), it->second.end(),
                       [&](const RecordedValue* held) { return held->text == now; })) {
        differ(
            ItemKind::kValue, ItemState::kChanged, ValueName(v),
            "holds \"" + ShownName(now) + "\", installed \"" + ShownName(v.text) + "\"",
            i);
      }
    }
  }
  std::stable_sort(out.differences.begin(), out.differences.end(),
                   [](const ItemDifference& a, const ItemDifference& b) {
                     // The enumerators' order puts files before folders before values. Each
                     // difference carries its |index|, so sorting does not lose its place in the
                     // record.
                     if (a.kind != b.kind) return a.kind < b.kind;
                     return a.name < b.name;
                   });
  return out;
}
