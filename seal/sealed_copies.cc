#include "seal/sealed_copies.h"

#include <limits>

#include "record/install_record.h"

const SealEntry* SealedCopies::Find(std::string_view relative) const {
  // Asked once or twice per file copied, possibly from several threads: the
  // key is made in each thread's own string, which keeps its room.
  thread_local std::string key;
  PathBelow(source_, relative, folds_case_, &key);
  const auto it = seal_.by_path.find(key);
  return it == seal_.by_path.end() ? nullptr : it->second;
}

bool SealedCopies::Known(std::string_view relative, KnownContent* known) {
  const SealEntry* entry = Find(relative);
  if (!entry) {
    // Not in the list the seal was checked against (it came since): no
    // bytes can match this.
    *known = {std::numeric_limits<std::uint64_t>::max(), std::string(64, '-'), true};
    std::string source;
    PathBelow(source_, relative, /*folds_case=*/false, &source);
    const std::lock_guard<std::mutex> lock(mutex_);
    unlisted_.push_back(std::move(source));
    return true;
  }
  KnownContent earlier;
  const bool sealed_in_place = inner_.Known(relative, &earlier) &&
                               earlier.size == entry->size &&
                               earlier.sha256 == entry->sha256;
  *known = {entry->size, entry->sha256, /*source_must_match=*/true};
  // Security: a file an earlier install wrote with the very bytes the seal
  // lists (its recorded size and hash are the seal's) is left in place
  // unread when its source and it still look as they did when they were
  // last seen holding those bytes: the layer's stamps tell any change to
  // either since (see each layer's LooksAsStamped), as they do for an
  // unsealed reinstall, so the target holds the sealed bytes. A stamp that
  // no longer matches leaves the copy to hold the bytes it reads to the
  // seal, as for any other file. The record the hash comes from is one this
  // delivery's install kept in this product folder and trusted (the
  // recorder knows no other).
  if (sealed_in_place) known->stamps = std::move(earlier.stamps);
  state_[static_cast<std::size_t>(entry - seal_.seal.files.data())].store(1);
  return true;
}

void SealedCopies::FileCopied(std::string_view relative, std::uint64_t size,
                              std::string_view sha256, CopyOutcome outcome,
                              std::string_view stamps) {
  if (const SealEntry* entry = Find(relative))
    state_[static_cast<std::size_t>(entry - seal_.seal.files.data())].store(2);
  inner_.FileCopied(relative, size, sha256, outcome, stamps);
}

std::vector<std::string> SealedCopies::NotLanded() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < state_.size(); ++i) {
    if (state_[i].load() == 1) out.push_back(seal_.seal.files[i].path);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  out.insert(out.end(), unlisted_.begin(), unlisted_.end());
  return out;
}

std::vector<SealProblem> SealedCopies::Findings(FileSystem& files) const {
  return CheckSealedFiles(files, seal_.folder, seal_, NotLanded());
}
