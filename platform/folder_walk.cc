#include "platform/folder_walk.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/case_fold.h"
#include "platform/copy_failure_text.h"
#include "platform/scratch_names.h"

namespace {

// For each entry, the entry copied in its place because their names differ
// only in case (npos: none); empty when no two names do. Of such names, the
// first by its bytes is copied: on either system the same one, whatever
// order the listing gives.
//
// The walk's own thread, which every copy waits on, does this for every
// folder, and nearly every folder holds no such names: the entries are
// sorted by a hash of their folded names, one allocation for the folder,
// and only names whose hashes meet are compared.
std::vector<std::size_t> CaseTwins(const std::vector<WalkEntry>& entries) {
  const auto folded_hash = [](std::string_view name) {
    std::uint64_t h = 14695981039346656037u;  // FNV-1a
    for (const char c : name) {
      h ^= static_cast<unsigned char>(FoldedChar(c));
      h *= 1099511628211u;
    }
    return h;
  };
  const auto folded_equal = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return FoldedChar(x) == FoldedChar(y); });
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> by_hash(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    by_hash[i] = {folded_hash(entries[i].name), i};
  std::sort(by_hash.begin(), by_hash.end());
  std::vector<std::size_t> twins;
  for (std::size_t run = 0, end = 0; run < by_hash.size(); run = end) {
    end = run + 1;
    while (end < by_hash.size() && by_hash[end].first == by_hash[run].first) ++end;
    if (end - run == 1) continue;  // a name no other folds to
    // Names of one hash nearly always fold alike; each is compared in full.
    for (std::size_t a = run; a < end; ++a) {
      const std::size_t self = by_hash[a].second;
      std::size_t keeper = self;
      for (std::size_t b = run; b < end; ++b) {
        const std::size_t other = by_hash[b].second;
        if (folded_equal(entries[self].name, entries[other].name) &&
            std::tie(entries[other].name, other) < std::tie(entries[keeper].name, keeper))
          keeper = other;
      }
      if (keeper == self) continue;
      if (twins.empty()) twins.assign(entries.size(), std::string::npos);
      twins[self] = keeper;
    }
  }
  return twins;
}

}  // namespace

void FolderWalk::RunRoot(RootSource source, CopyPool& pool, std::string err,
                         CopyFailure kind) {
  if (source == RootSource::kUnopened) return Fail(pool, "", std::move(err), kind);
  // A plan tells what the port's copy of a file would do; a folder copy
  // opens its source as a folder, which the layer refuses of anything else.
  if (source == RootSource::kFile && mode_ == Mode::kPlan) {
    std::uint64_t size = 0;
    bool replaced = false;
    CopyFailure failure = CopyFailure::kOther;
    const bool copies = layer_.PlanRootFile(&size, &replaced, &err, &failure);
    return Planned(pool, "", copies, size, replaced, std::move(err), failure);
  }
  bool made = false;
  const std::unique_ptr<HeldFolder> root = layer_.OpenRoot(&made, &err);
  if (!root) {
    if (made) reports_.FolderCreated("");
    return Fail(pool, "", std::move(err));
  }
  Run(*root, pool);
}

void FolderWalk::Run(HeldFolder& root, CopyPool& pool) {
  if (root.target_made) reports_.FolderCreated("");
  Walk(root, "", 0, pool);
}

void FolderWalk::Fail(CopyPool& pool, const std::string& relative, std::string err,
                      CopyFailure kind) {
  if (mode_ == Mode::kPlan)
    return reports_.PlanFailed(pool, relative, std::move(err), kind);
  pool.Fail(std::move(err));
}

void FolderWalk::Planned(CopyPool& pool, const std::string& relative, bool copies,
                         std::uint64_t size, bool replaced, std::string err,
                         CopyFailure kind) {
  if (!copies) return Fail(pool, relative, std::move(err), kind);
  reports_.FileCopied(relative, size, "",
                      replaced ? CopyOutcome::kReplaced : CopyOutcome::kCreated);
}

void FolderWalk::Walk(HeldFolder& folder, const std::string& relative, int depth,
                      CopyPool& pool) {
  // A link back to a folder the walk is inside of is not followed: the copy
  // would never end (its target stays, empty). A folder a link leads to
  // elsewhere is copied under each of its names, as it would be without the
  // link, up to kMaxCopiesOfAFolder times in the run.
  if (!folder.id.empty()) {
    if (std::find(enclosing_.begin(), enclosing_.end(), folder.id) != enclosing_.end()) {
      reports_.LinkBackNotFollowed(relative);
      return;
    }
    if (!copies_.CountAnother(folder.id)) {
      return Fail(pool, relative,
                  CopyFailureText(CopyFailure::kLinkFanOut,
                                  layer_.SourceShown(folder, std::string::npos)),
                  CopyFailure::kLinkFanOut);
    }
  }
  enclosing_.push_back(folder.id);
  struct Leave {
    std::vector<std::string>& enclosing;
    ~Leave() { enclosing.pop_back(); }
  } leave{enclosing_};

  std::string list_err;
  const bool listed = layer_.List(folder, &list_err);
  // The whole listing first: a journal hears of every name the copy is
  // about to write here before the first is written.
  if (mode_ == Mode::kCopy && reports_.listening()) {
    std::vector<TargetLook> looks;
    layer_.LookInTarget(folder, &looks);
    std::vector<PlannedEntry> planned;
    planned.reserve(folder.entries.size());
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
      const TargetLook& look = looks[i];
      planned.push_back(
          {folder.entries[i].name, look.folder, look.existed, look.existed_folder});
    }
    if (!reports_.WillWrite(relative, planned)) {
      return Fail(pool, relative,
                  "nothing in " + layer_.TargetShown(folder) +
                      " was written: " + JournalNotKeptUpText());
    }
  }

  // Windows holds one file or folder of names that differ only in case; the
  // others are not copied, so that either system makes the tree Windows
  // holds, and the copy fails on them.
  const std::vector<std::size_t> twins = CaseTwins(folder.entries);
  for (std::size_t i = 0; i < folder.entries.size(); ++i) {
    layer_.BetweenEntries();
    const WalkEntry& entry = folder.entries[i];
    const std::string below =
        relative.empty() ? entry.name : relative + "\\" + entry.name;
    const ListedKind kind = entry.kind;
    // The tree made is the one Windows would make: a name it cannot give a
    // file is not copied. ("\" also separates the installer's names: a name
    // holding one would be recorded, and later removed, as another path.)
    const std::string why =
        CopiedNameProblem(entry.ruled_name.empty() ? entry.name : entry.ruled_name);
    const bool twin = !twins.empty() && twins[i] != std::string::npos;
    const bool plain_copy =
        why.empty() && !twin && kind == ListedKind::kFile && mode_ == Mode::kCopy;
    if (!plain_copy) layer_.Flush(folder, pool);
    if (!why.empty()) {
      Fail(pool, below, layer_.SourceShown(folder, i) + ": " + why, CopyFailure::kName);
      continue;
    }
    if (twin) {
      Fail(pool, below,
           layer_.SourceShown(folder, i) + " differs only in case from " +
               folder.entries[twins[i]].name +
               ", which is copied in its place: Windows holds one of them",
           CopyFailure::kCaseCollision);
      continue;
    }
    if (kind == ListedKind::kSpecial) {
      Fail(pool, below,
           CopyFailureText(CopyFailure::kSpecialFile, layer_.SourceShown(folder, i)),
           CopyFailure::kSpecialFile);
      continue;
    }
    // The listing says what an entry is; only links are resolved, and must
    // lie inside the delivery.
    bool is_folder = kind == ListedKind::kFolder;
    std::string err;
    if (kind == ListedKind::kLink) {
      CopyFailure failure = CopyFailure::kOther;
      if (!layer_.Resolve(folder, i, &is_folder, &err, &failure)) {
        Fail(pool, below, std::move(err), failure);
        continue;
      }
    }
    if (is_folder) {
      if (depth + 1 > kMaxFolderDepth) {
        Fail(pool, below,
             "folders nested too deep below " + layer_.SourceShown(folder, i));
        continue;
      }
      bool made = false;
      const std::unique_ptr<HeldFolder> child = layer_.Enter(
          folder, i, kind == ListedKind::kLink ? Reached::kLink : Reached::kListed, &made,
          &err);
      if (made) reports_.FolderCreated(below);
      if (!child) {
        Fail(pool, below, std::move(err));
        continue;
      }
      Walk(*child, below, depth + 1, pool);
      continue;
    }
    const bool resolve = kind == ListedKind::kLink;
    if (mode_ == Mode::kCopy) {
      layer_.CopyFile(folder, i, resolve, below, pool);
      continue;
    }
    std::uint64_t size = 0;
    bool replaced = false;
    CopyFailure failure = CopyFailure::kOther;
    const bool copies =
        layer_.PlanFile(folder, i, resolve, &size, &replaced, &err, &failure);
    Planned(pool, below, copies, size, replaced, std::move(err), failure);
  }
  layer_.Flush(folder, pool);
  if (!listed) Fail(pool, relative, std::move(list_err));
}
