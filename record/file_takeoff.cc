#include "record/file_takeoff.h"

#include "manifest/install_paths.h"
#include "record/kept_files.h"

FileFate DecideFileFate(const FileStanding& standing) {
  // Something stood there before: another delivery's file, or a user's.
  const bool before = standing.held || standing.found;
  // Unless a delivery installed later wrote over this one's file and kept
  // it: what this one kept is then what stood there before both.
  if (standing.held && standing.kept) return FileFate::kHandOver;
  if (before && !standing.kept) {
    return standing.held ? FileFate::kKeepHeld : FileFate::kKeepFound;
  }
  return before ? FileFate::kPutBack : FileFate::kRemove;
}

bool HandOverKept(Platform& platform, std::string_view product_folder,
                  const RecordedFile& file, std::string_view id,
                  std::span<const HeldFile> holders) {
  const std::string ours = InProductFolder(product_folder, KeptPath(file.path, id));
  for (const HeldFile& other : holders) {
    const std::string theirs =
        InProductFolder(product_folder, KeptPath(file.path, other.id));
    FileFacts facts;
    std::string err;
    const bool same_bytes = other.file->sha256 == file.sha256;
    if (!same_bytes && (!platform.files.Inspect(theirs, file.size, &facts, &err) ||
                        facts.kind != FileKind::kFile || facts.sha256 != file.sha256)) {
      continue;
    }
    return platform.files.RenameFile(ours, theirs, &err);
  }
  return false;
}

FileFate HandOverIfDecided(FileFate fate, Platform& platform,
                           std::string_view product_folder, const RecordedFile& file,
                           std::string_view id, std::span<const HeldFile> holders) {
  if (fate != FileFate::kHandOver) return fate;
  return HandOverKept(platform, product_folder, file, id, holders) ? FileFate::kKeepHeld
                                                                   : FileFate::kPutBack;
}

TakeOff TakeOffFile(Platform& platform, std::string_view product_folder,
                    std::string_view path, std::uint64_t size, std::string_view sha256,
                    std::string_view owner, std::string_view id, bool put_back,
                    FileFacts* facts, std::string* err, const bool* kept_known) {
  const std::string full = InProductFolder(product_folder, path);
  const std::string kept = KeptPath(path, id);
  const std::string kept_full = InProductFolder(product_folder, kept);
  const FileFacts expected = ExpectedFile(std::string(owner), size, std::string(sha256));
  const auto why_kept = [&] {
    if (facts->kind == FileKind::kMissing) return TakeOff::kGone;
    if (facts->kind == FileKind::kFolder) return TakeOff::kFolder;
    if (facts->kind == FileKind::kFile && !owner.empty() && facts->owner != owner)
      return TakeOff::kOtherOwner;
    if (facts->kind == FileKind::kFile &&
        (facts->size != size || (!facts->sha256.empty() && facts->sha256 != sha256)))
      return TakeOff::kChanged;
    return TakeOff::kFailed;
  };
  const bool has_kept =
      kept_known ? *kept_known : StandsThere(platform.files, product_folder, kept);
  std::string ignored;
  if (!has_kept || !put_back) {
    // Kept bytes nobody is to get back (the delivery they came from is
    // gone) go with the file.
    if (has_kept) platform.files.RemoveFile(kept_full, &ignored);
    if (platform.files.RemoveFileIfUnchanged(full, expected, facts, err))
      return TakeOff::kRemoved;
    return why_kept();
  }
  // The file is looked at first: what a user changed since stays, and so
  // does the kept copy, which is theirs too.
  if (!platform.files.Inspect(full, size, facts, err) &&
      facts->kind != FileKind::kMissing)
    return why_kept();
  if (facts->kind != FileKind::kMissing &&
      (facts->kind != FileKind::kFile || facts->size != size || facts->sha256 != sha256 ||
       (!owner.empty() && facts->owner != owner))) {
    return why_kept();
  }
  if (!platform.files.RenameFile(kept_full, full, err)) return TakeOff::kFailed;
  return TakeOff::kPutBack;
}
