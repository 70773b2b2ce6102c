#include "seal/sealed_copies.h"

#include <limits>

#include "install/install_record.h"

std::string SealedCopies::SourceOf(std::string_view relative) const {
  std::string path = source_;
  if (!path.empty() && !relative.empty()) path += '\\';
  path.append(relative);
  return path;
}

bool SealedCopies::Known(std::string_view relative, KnownContent* known) {
  const std::string source = SourceOf(relative);
  const auto it = seal_.by_path.find(FileNameKey(source, folds_case_));
  if (it == seal_.by_path.end()) {
    // Not in the list the seal was checked against (it came since): no
    // bytes can match this.
    *known = {std::numeric_limits<std::uint64_t>::max(), std::string(64, '-'), true};
  } else {
    *known = {it->second->size, it->second->sha256, /*source_must_match=*/true};
  }
  known->read_once = true;
  const std::lock_guard<std::mutex> lock(mutex_);
  pending_.insert(source);
  return true;
}

void SealedCopies::FileCopied(std::string_view relative, std::uint64_t size,
                              std::string_view sha256, CopyOutcome outcome,
                              std::string_view stamps) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(SourceOf(relative));
  }
  inner_.FileCopied(relative, size, sha256, outcome, stamps);
}

std::vector<std::string> SealedCopies::NotLanded() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {pending_.begin(), pending_.end()};
}
