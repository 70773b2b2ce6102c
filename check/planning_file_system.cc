/*
 * Plays an install's file steps against an overlay, |entries_|, that is asked before the real file
 * system, so later steps see what earlier ones would have made or removed. Writes pass MayWrite
 * first; copies then go through Plan to the real layer's PlanCopy, whose walk reports back through
 * Forward into |entries_|, |copies_| and |problems_|. Overlay paths are compared by Key. SetBounds
 * changes what MayWrite demands, so it has to come before the writes it is to confine.
 */
#include "check/planning_file_system.h"

#include <algorithm>
#include <cstring>

#include "platform/buffered_text_stream.h"
#include "platform/case_fold.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// An empty |relative| means the copy's own root, so no separator is added: Under("C:\A", "") stays
// "C:\A".
std::string Under(std::string_view base, std::string_view relative) {
  std::string path(base);
  if (!relative.empty()) {
    path += '\\';
    path += relative;
  }
  return path;
}

// The folder that holds |path|, in the installer's own text.
std::string_view FolderOf(std::string_view path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  // Steps back over the last name, then over the separators before it: "C:\A\\b.txt" gives "C:\A".
  // A bare name gives an empty folder.
  std::size_t sep = path.size();
  while (sep > 0 && !IsSeparator(path[sep - 1])) --sep;
  while (sep > 1 && IsSeparator(path[sep - 1])) --sep;
  return path.substr(0, sep);
}

}  // namespace

// Told of what one planned copy would make, in the names of the whole run.
class PlanningFileSystem::Forward : public CopyObserver {
 public:
  // Holds views and a reference, so the paths and the file system must outlive it; Plan keeps it
  // for a single PlanCopy call.
  Forward(PlanningFileSystem& files, std::string_view from, std::string_view to)
      : files_(files), from_(from), to_(to) {}

  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view stamps) override {
    const std::string to = Under(to_, relative);
    Entry& entry = files_.entries_[files_.Key(to)];
    // A file an earlier step of the run made is replaced, not made again.
    if (entry.kind == FileKind::kFile) outcome = CopyOutcome::kReplaced;
    // Replaces whatever the entry said before, a removal or an assumed mark included.
    entry = Entry{FileKind::kFile, size, false};
    files_.copies_.push_back({Under(from_, relative), to, size, outcome});
    if (files_.observer_)
      files_.observer_->FileCopied(relative, size, sha256, outcome, stamps);
  }
  void FolderCreated(std::string_view relative) override {
    const std::string to = Under(to_, relative);
    Entry& entry = files_.entries_[files_.Key(to)];
    // A folder the overlay already has is not told to the observer again, as happens when two
    // copies share a destination folder.
    if (entry.kind == FileKind::kFolder) return;
    entry = Entry{FileKind::kFolder, 0, false};
    if (files_.observer_) files_.observer_->FolderCreated(relative);
  }
  // Recorded with |fails| false: the walk passes over the link, and the problem is a remark, not a
  // failed copy.
  void LinkBackNotFollowed(std::string_view relative) override {
    files_.problems_.push_back(
        {Under(from_, relative),
         "a link back to a folder it lies in; the installer makes an empty folder for it "
         "and copies nothing below it",
         false});
    if (files_.observer_) files_.observer_->LinkBackNotFollowed(relative);
  }
  // Goes to |problems_| alone; unlike the other events it is not handed on to |observer_|.
  void WouldFail(std::string_view relative, std::string_view why,
                 CopyFailure kind) override {
    files_.problems_.push_back({Under(from_, relative), std::string(why), true, kind});
  }

 private:
  PlanningFileSystem& files_;
  std::string_view from_, to_;
};

// Gives the spellings of one path one key: either separator becomes "\", runs shrink to one and a
// final one is dropped, so "C:/A//b/" becomes "C:\A\b". Case is folded just where the real file
// system folds it; elsewhere names differing in case stay apart.
std::string PlanningFileSystem::Key(std::string_view path) const {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!key.empty() && key.back() == '\\') continue;
      c = '\\';
    } else if (real_.FoldsCase()) {
      c = FoldedChar(c);
    }
    key += c;
  }
  // The size test keeps a lone "\" from becoming an empty key.
  if (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

// Enters something as present without asking the disk; the assumed mark matters later to
// IdentifyFolder.
void PlanningFileSystem::Assume(std::string_view path, bool file) {
  entries_[Key(path)] = Entry{file ? FileKind::kFile : FileKind::kFolder, 0, true};
}

// An entry wins even when it says missing, which hides a file the plan removed but the disk still
// holds.
FileKind PlanningFileSystem::Lookup(std::string_view path) {
  const auto it = entries_.find(Key(path));
  return it != entries_.end() ? it->second.kind : real_.KindOf(path);
}

// Without bounds, the parent folder need only exist. With them, the path must be the write root or
// lie below it, and the folders between must be real folders.
bool PlanningFileSystem::MayWrite(std::string_view path, std::string* err) {
  const std::string folder(FolderOf(path));
  if (!bounded_) {
    if (Lookup(folder) == FileKind::kFolder) return true;
    *err = "cannot create a file in " + folder + ": there is no such folder";
    return false;
  }
  const std::string root = Key(write_root_), key = Key(path);
  // An empty root has to be refused here, since every key starts with an empty string and would
  // pass the prefix test below.
  if (root.empty()) {
    *err =
        "nothing may be written before the product folder is known: " + std::string(path);
    return false;
  }
  // The prefix must end at a name's end: with root "C:\P", "C:\P\x" passes but "C:\P2\x" does not.
  // A root that itself ends in "\" needs no further separator.
  if (!key.starts_with(root) ||
      (key.size() > root.size() && key[root.size()] != '\\' && root.back() != '\\')) {
    *err = std::string(path) + " lies outside the product folder";
    return false;
  }
  // Each folder below the write root down to the file's own, as the real
  // layer opens them: a folder, never a link.
  const std::string below = Key(folder);
  // With root "C:\P" and folder "C:\P\A\B", the steps are "C:\P\A" and then "C:\P\A\B". The root
  // itself is not examined, and a file directly in it needs no step.
  for (std::size_t at = root.size(); at < below.size();) {
    std::size_t end = below.find('\\', at + 1);
    if (end == std::string::npos) end = below.size();
    const std::string step = below.substr(0, end);
    at = end;
    if (step.size() <= root.size() || checked_.count(step)) continue;
    FileKind kind = FileKind::kMissing;
    if (const auto it = entries_.find(step); it != entries_.end()) {
      kind = it->second.kind;
    } else {
      FileFacts facts;
      std::string why;
      // The result and |why| are dropped because the kind alone decides, and the message below is
      // chosen from it.
      real_.Inspect(step, 0, &facts, &why);
      kind = facts.kind;
    }
    if (kind != FileKind::kFolder) {
      *err = "cannot create a file in " + folder +
             (kind == FileKind::kMissing ? ": a folder on the way is not there"
              : kind == FileKind::kOther ? ": a folder on the way is a link; not followed"
                                         : ": a folder on the way is a file");
      return false;
    }
    checked_.insert(step);
  }
  return true;
}

bool PlanningFileSystem::Plan(std::string_view from, std::string_view to,
                              std::string* err) {
  Forward forward(*this, from, to);
  // The observer is set for this one walk and must be cleared before |forward| goes out of scope,
  // or the real layer would keep a pointer to a dead object.
  real_.SetCopyObserver(&forward);
  const bool planned = real_.PlanCopy(from, to, err);
  real_.SetCopyObserver(nullptr);
  return planned;
}

void PlanningFileSystem::SetBounds(std::string_view read_root,
                                   std::string_view write_root) {
  bounded_ = true;
  write_root_ = write_root;
  real_.SetBounds(read_root, write_root);
}

FileKind PlanningFileSystem::KindOf(std::string_view path) { return Lookup(path); }

// kOther counts as existing too, so a link or special file is not taken for a free name.
bool PlanningFileSystem::FileExists(std::string_view path) {
  const FileKind kind = Lookup(path);
  return kind == FileKind::kFile || kind == FileKind::kOther;
}

bool PlanningFileSystem::FolderExists(std::string_view path) {
  return Lookup(path) == FileKind::kFolder;
}

// Anything already at |path|, of whatever kind, is a failure; a folder the plan removed earlier
// can be made again.
bool PlanningFileSystem::CreateFolder(std::string_view path, std::string* err) {
  if (!MayWrite(path, err)) return false;
  if (Lookup(path) != FileKind::kMissing) {
    *err = "cannot create folder " + std::string(path) + ": it exists";
    return false;
  }
  entries_[Key(path)] = Entry{FileKind::kFolder, 0, false};
  return true;
}

bool PlanningFileSystem::CopyFile(std::string_view from, std::string_view to,
                                  std::string* err) {
  if (!MayWrite(to, err)) {
    // The walk has not begun, so Forward cannot report this failure; it is recorded here under the
    // source path.
    problems_.push_back({std::string(from), *err, true});
    return false;
  }
  // A folder an earlier step of the plan made stands in the way as a real
  // one would (a content folder's folder named like a course document).
  if (const auto it = entries_.find(Key(to));
      it != entries_.end() && it->second.kind == FileKind::kFolder) {
    *err = "cannot replace " + std::string(to) + ": a folder is there";
    problems_.push_back({std::string(from), *err, true});
    return false;
  }
  return Plan(from, to, err);
}

bool PlanningFileSystem::CopyFolder(std::string_view from, std::string_view to,
                                    std::string* err) {
  if (!MayWrite(to, err)) {
    problems_.push_back({std::string(from), *err, true});
    return false;
  }
  // An existing folder is accepted, so several copies can go into the same destination.
  if (const FileKind kind = Lookup(to);
      kind != FileKind::kMissing && kind != FileKind::kFolder) {
    *err = "cannot create folder " + std::string(to) + ": a file is there";
    problems_.push_back({std::string(from), *err, true});
    return false;
  }
  return Plan(from, to, err);
}

// For an overlay entry the facts come from the plan: the hash stays as FileFacts{} leaves it,
// since no content is kept, and |expected_size| is not used.
bool PlanningFileSystem::Inspect(std::string_view path, std::uint64_t expected_size,
                                 FileFacts* facts, std::string* err) {
  const auto it = entries_.find(Key(path));
  if (it == entries_.end()) return real_.Inspect(path, expected_size, facts, err);
  *facts = FileFacts{};
  facts->kind = it->second.kind;
  if (it->second.kind == FileKind::kMissing) {
    *err = std::string(path) + ": nothing is there";
    return false;
  }
  facts->owner = OwnAccount();
  facts->size = it->second.size;
  return true;
}

// Size and hash must both match; the owner is compared only if |expected| names one. |facts| is
// filled in even when the file is then refused.
bool PlanningFileSystem::RemoveFileIfUnchanged(std::string_view path,
                                               const FileFacts& expected,
                                               FileFacts* facts, std::string* err) {
  if (!Inspect(path, expected.size, facts, err)) return false;
  if (facts->kind != FileKind::kFile || facts->size != expected.size ||
      facts->sha256 != expected.sha256 ||
      (!expected.owner.empty() && facts->owner != expected.owner)) {
    *err = std::string(path) + " is not the file that was installed";
    return false;
  }
  // The entry is blanked, not erased: with no entry, Lookup would fall back to the disk, where the
  // file still stands.
  entries_[Key(path)] = Entry{};
  removed_.emplace_back(path);
  return true;
}

// The made-up identity is built from Key, so two spellings of an assumed folder get the same one.
// Entries not marked assumed are left to the real layer.
bool PlanningFileSystem::IdentifyFolder(std::string_view path, FolderIdentity* identity,
                                        std::string* err) {
  const auto it = entries_.find(Key(path));
  if (it == entries_.end() || !it->second.assumed)
    return real_.IdentifyFolder(path, identity, err);
  // A folder the plan only assumes is known by its name.
  *identity = FolderIdentity{std::string(path), "assumed:" + Key(path)};
  return true;
}

bool PlanningFileSystem::RemoveFile(std::string_view path, std::string* err) {
  if (Lookup(path) == FileKind::kMissing || Lookup(path) == FileKind::kFolder) {
    *err = "cannot remove " + std::string(path) + ": no such file";
    return false;
  }
  entries_[Key(path)] = Entry{};
  removed_.emplace_back(path);
  return true;
}

// |to| may already exist and is then replaced in the overlay; |removed_| gets the old path only.
bool PlanningFileSystem::RenameFile(std::string_view from, std::string_view to,
                                    std::string* err) {
  const FileKind kind = Lookup(from);
  if (kind == FileKind::kMissing || kind == FileKind::kFolder) {
    *err = "cannot move " + std::string(from) + ": no such file";
    return false;
  }
  if (!MayWrite(to, err)) return false;
  // The size is not carried over, so a later Inspect of the new path reports 0.
  entries_[Key(to)] = Entry{kind, 0, true};
  entries_[Key(from)] = Entry{};
  removed_.emplace_back(from);
  return true;
}

bool PlanningFileSystem::RemoveFolder(std::string_view path, std::string* err) {
  if (Lookup(path) != FileKind::kFolder) {
    *err = "cannot remove " + std::string(path) + ": no such folder";
    return false;
  }
  // As on the disk, a folder that still holds anything stays: what the plan
  // put there, or what stands there now and the plan did not remove (a
  // user's file, a changed file kept).
  const std::string below = Key(path) + "\\";
  // Relies on |entries_| being ordered: keys that share the prefix lie together, at any depth. The
  // "\" ending |below| keeps "C:\AB" from counting as inside "C:\A".
  for (auto it = entries_.lower_bound(below);
       it != entries_.end() && it->first.starts_with(below); ++it) {
    if (it->second.kind != FileKind::kMissing) {
      *err = "cannot remove folder " + std::string(path) + ": it is not empty";
      return false;
    }
  }
  std::vector<FolderEntry> there;
  std::string unlisted;
  // A folder that cannot be listed, such as one that exists only in the plan, is judged by the
  // entries alone.
  if (real_.ListFolder(path, &there, &unlisted)) {
    for (const FolderEntry& e : there) {
      // A name on the disk must have been removed by the plan first, so contents go before their
      // folder. If the disk holds a.txt and b.txt and the plan removed a.txt, b.txt has no entry
      // and the folder stays.
      const auto it = entries_.find(below + Key(e.name));
      if (it == entries_.end() || it->second.kind != FileKind::kMissing) {
        *err = "cannot remove folder " + std::string(path) + ": it is not empty";
        return false;
      }
    }
  }
  entries_[Key(path)] = Entry{};
  removed_.emplace_back(path);
  return true;
}

// The text is seen through OpenTextFile and ReadFileStart; the entry makes the path exist as a
// file, but with size 0 and not the text's length.
void PlanningFileSystem::Substitute(std::string_view path, std::string text) {
  substitutes_[Key(path)] = std::move(text);
  entries_[Key(path)] = Entry{FileKind::kFile, 0, true};
}

std::unique_ptr<TextStream> PlanningFileSystem::OpenTextFile(std::string_view path,
                                                             std::string* err) {
  if (const auto it = substitutes_.find(Key(path)); it != substitutes_.end()) {
    return std::make_unique<TextInMemory>(it->second);
  }
  return real_.OpenTextFile(path, err);
}

bool PlanningFileSystem::ReadFileStart(std::string_view path, std::size_t max,
                                       std::string* bytes, std::string* err) {
  // A text shorter than |max| is returned whole, without an error.
  if (const auto it = substitutes_.find(Key(path)); it != substitutes_.end()) {
    *bytes = it->second.substr(0, max);
    return true;
  }
  return real_.ReadFileStart(path, max, bytes, err);
}
