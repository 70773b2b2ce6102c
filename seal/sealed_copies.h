// Holds every file an install copies to the delivery's verified seal: the
// copy's bytes must hash to the listed SHA-256 before the copy takes its
// final name. Stands between the file system and the install's recorder,
// telling the recorder all it is told.
#ifndef SEAL_SEALED_COPIES_H_
#define SEAL_SEALED_COPIES_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "seal/delivery_seal.h"

class SealedCopies : public CopyObserver {
 public:
  // |seal| must be verified (ExamineSeal) and outlive this. |inner| is told
  // all that this is told, and asked what an earlier install wrote.
  SealedCopies(CopyObserver& inner, const DeliverySeal& seal, bool folds_case)
      : inner_(inner),
        seal_(seal),
        folds_case_(folds_case),
        state_(seal.seal.files.size()) {}
  // The next copies read below |below| in the delivery (a content folder,
  // or a document's own path).
  void SetSource(std::string_view below) { source_ = below; }
  // The delivery's files (paths below it) whose copy was held to the seal
  // and did not land: their bytes were not the sealed ones, or they could
  // not be copied.
  std::vector<std::string> NotLanded() const;
  // Of those, each that is not the sealed file, as the check words it: a
  // file the seal does not list, or one whose bytes in the delivery (read
  // again through |files|) are not those the seal lists. A file that holds
  // them still failed its copy for a reason of its own, which the copy
  // tells.
  std::vector<SealProblem> Findings(FileSystem& files) const;

  bool Known(std::string_view relative, KnownContent* known) override;
  void FileCopied(std::string_view relative, std::uint64_t size, std::string_view sha256,
                  CopyOutcome outcome, std::string_view stamps) override;
  bool WillWrite(std::string_view relative,
                 std::span<const PlannedEntry> entries) override {
    return inner_.WillWrite(relative, entries);
  }
  void FolderCreated(std::string_view relative) override {
    inner_.FolderCreated(relative);
  }
  void LinkBackNotFollowed(std::string_view relative) override {
    inner_.LinkBackNotFollowed(relative);
  }
  void WouldFail(std::string_view relative, std::string_view why,
                 CopyFailure kind) override {
    inner_.WouldFail(relative, why, kind);
  }

 private:
  // The listed file the copy of |relative| reads; null: none.
  const SealEntry* Find(std::string_view relative) const;

  CopyObserver& inner_;
  const DeliverySeal& seal_;
  bool folds_case_;
  std::string source_;
  // By the seal's files: 1 once a copy of it is held to the seal, 2 once
  // that copy landed.
  std::vector<std::atomic<std::uint8_t>> state_;
  mutable std::mutex mutex_;
  std::vector<std::string> unlisted_;  // copies of files the seal does not list
};

#endif  // SEAL_SEALED_COPIES_H_
