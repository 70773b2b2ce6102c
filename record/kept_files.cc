/*
 * Manages the copies of replaced files, which lie in the same folder as the file under a name made
 * from a tag. During a run the tag is the run's token; SettleKept then either renames such a copy
 * to the delivery's id or removes it, while RunKeptIn and PutBackRunKept find and restore copies
 * for an undo. Nothing is remembered between calls: a copy is found by its name alone, so callers
 * must pass the very token the run copied under.
 */
#include "record/kept_files.h"

#include <functional>
#include <set>

#include "manifest/install_paths.h"
#include "platform/scratch_names.h"

// Only the last component changes: "Media\a.txt" becomes "Media\" followed by KeptName(tag,
// "a.txt"). Moving between a file and its kept copy is therefore a rename within one folder.
std::string KeptPath(std::string_view path, std::string_view tag) {
  const std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) return KeptName(tag, path);
  return std::string(path.substr(0, cut)) + "\\" + KeptName(tag, path.substr(cut + 1));
}

bool StandsThere(FileSystem& files, std::string_view product_folder,
                 std::string_view path) {
  // The answer rests on the kind alone, so a folder counts as much as a file does.
  FileFacts facts;
  std::string err;
  // A link is looked at as itself, and counts.
  files.Inspect(InProductFolder(product_folder, path), 0, &facts, &err);
  return facts.kind != FileKind::kMissing;
}

namespace {

// Whether the regular files |a| and |b| hold the same bytes.
bool SameBytes(FileSystem& files, const std::string& a, const std::string& b) {
  // The first look gives kind and size, and that size is then passed on when both files are looked
  // at for their hashes. A missing hash counts as different, so in doubt SettleKept keeps the
  // bytes.
  FileFacts one, two;
  std::string err;
  if (!files.Inspect(a, 0, &one, &err) || one.kind != FileKind::kFile) return false;
  return files.Inspect(a, one.size, &one, &err) &&
         files.Inspect(b, one.size, &two, &err) && two.kind == FileKind::kFile &&
         !one.sha256.empty() && one.sha256 == two.sha256;
}

}  // namespace

void SettleKept(Platform& platform, std::string_view product_folder,
                std::string_view path, Before before, std::string_view token,
                std::string_view id) {
  const std::string run_kept = KeptPath(path, token);
  if (before == Before::kAbsent || !StandsThere(platform.files, product_folder, run_kept))
    return;
  const std::string from = InProductFolder(product_folder, run_kept);
  std::string err;
  const std::string kept = KeptPath(path, id);
  // The first bytes kept are the ones that stood there before any install
  // of this delivery: a later copy's are its own earlier edition's. Bytes
  // the same as the copy's own give nothing back.
  if (before == Before::kForeign && !StandsThere(platform.files, product_folder, kept) &&
      !SameBytes(platform.files, InProductFolder(product_folder, path), from)) {
    // If the first install replaces a user's a.txt, that copy takes the delivery's id here. On a
    // later install a copy already stands under the id, so the new one is removed below instead.
    if (platform.files.RenameFile(from, InProductFolder(product_folder, kept), &err))
      return;
    // The one copy of someone else's bytes stays where it is, named.
    platform.log.Line("file \"" + ShownName(path) +
                      "\": what stood there before stays as " +
                      ShownName(KeptPath(path, token)) + " (" + err + ")");
    // Going on would reach RemoveFile and delete the only copy.
    return;
  }
  platform.files.RemoveFile(from, &err);
}

std::vector<std::string> RunKeptIn(FileSystem& files, std::string_view product_folder,
                                   std::string_view folder, std::string_view token) {
  std::vector<FolderEntry> entries;
  std::string err;
  std::vector<std::string> found;
  if (!files.ListFolder(InProductFolder(product_folder, folder), &entries, &err))
    return found;
  const std::string prefix = ScratchPrefix(token);
  // Kept names are gathered before any are matched, so the order of the listing does not matter.
  std::set<std::string, std::less<>> kept;
  for (const FolderEntry& e : entries) {
    if (e.name.starts_with(prefix)) kept.insert(e.name);
  }
  if (kept.empty()) return found;
  for (const FolderEntry& e : entries) {
    // Matches forwards, from each ordinary name to the kept name it would have; a kept copy is
    // thus reported only while a file of the original name still stands in the folder.
    if (!e.name.starts_with(prefix) && kept.count(KeptName(token, e.name)))
      found.push_back(folder.empty() ? e.name : std::string(folder) + "\\" + e.name);
  }
  return found;
}

bool PutBackRunKept(Platform& platform, std::string_view product_folder,
                    std::string_view path, std::string_view token, std::string* failure) {
  const std::string run_kept = KeptPath(path, token);
  // False with |failure| untouched means nothing was kept. As a successful rename takes the kept
  // copy away, a repeated undo ends here too.
  if (!StandsThere(platform.files, product_folder, run_kept)) return false;
  std::string err;
  if (platform.files.RenameFile(InProductFolder(product_folder, run_kept),
                                InProductFolder(product_folder, path), &err)) {
    return true;
  }
  platform.log.Line("file \"" + ShownName(path) + "\" could not be put back (" + err +
                    ")");
  // Across several calls the first failure is the one passed on; each is logged.
  if (failure->empty())
    *failure = "file \"" + ShownName(path) + "\" could not be put back";
  return false;
}
