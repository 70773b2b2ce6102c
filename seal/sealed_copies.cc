#include "seal/sealed_copies.h"

#include <limits>

#include "platform/case_fold.h"
#include "record/install_record.h"

std::string SealedCopies::SourceOf(std::string_view relative) const {
  std::string path = source_;
  if (!path.empty() && !relative.empty()) path += '\\';
  path.append(relative);
  return path;
}

const SealEntry* SealedCopies::Find(std::string_view relative) const {
  // Asked once or twice per file copied, possibly from several threads: the
  // key is made in each thread's own string, which keeps its room.
  thread_local std::string key;
  key.assign(source_);
  if (!key.empty() && !relative.empty()) key += '\\';
  key.append(relative);
  if (folds_case_) FoldInPlace(key);
  const auto it = seal_.by_path.find(key);
  return it == seal_.by_path.end() ? nullptr : it->second;
}

bool SealedCopies::Known(std::string_view relative, KnownContent* known) {
  if (const SealEntry* entry = Find(relative)) {
    *known = {entry->size, entry->sha256, /*source_must_match=*/true};
    state_[static_cast<std::size_t>(entry - seal_.seal.files.data())].store(1);
  } else {
    // Not in the list the seal was checked against (it came since): no
    // bytes can match this.
    *known = {std::numeric_limits<std::uint64_t>::max(), std::string(64, '-'), true};
    const std::lock_guard<std::mutex> lock(mutex_);
    unlisted_.push_back(SourceOf(relative));
  }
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
