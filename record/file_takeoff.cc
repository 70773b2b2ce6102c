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

HandOver HandOverKept(Platform& platform, std::string_view product_folder,
                      const RecordedFile& file, std::string_view id,
                      std::span<const HeldFile> holders, std::string* err) {
  const std::string ours = InProductFolder(product_folder, KeptPath(file.path, id));
  // What each holder kept of the file: nothing, this delivery's bytes (it
  // was installed over them), or something older than this delivery's
  // install (it stood below it). A copy that cannot be looked at now might
  // be anything: nothing is moved over it or decided from it.
  enum class Keeps { kNothing, kOurs, kOlder, kUnknown };
  const auto keeps = [&](const HeldFile& other, std::string* theirs) {
    *theirs = InProductFolder(product_folder, KeptPath(file.path, other.id));
    FileFacts facts;
    if (!platform.files.Inspect(*theirs, file.size, &facts, err)) {
      return facts.kind == FileKind::kMissing ? Keeps::kNothing : Keeps::kUnknown;
    }
    return facts.kind == FileKind::kFile && facts.size == file.size &&
                   facts.sha256 == file.sha256
               ? Keeps::kOurs
               : Keeps::kOlder;
  };
  std::string theirs;
  // A holder of the very bytes this delivery installed comes first, whatever
  // the store's order: the file stays its, so nothing may come back over it.
  // What this delivery kept stood there before it; it becomes what that
  // holder puts back, unless the holder keeps something older of its own,
  // which stood there before this delivery came: then ours is stale.
  for (const HeldFile& other : holders) {
    if (other.file->sha256 != file.sha256) continue;
    const Keeps kept = keeps(other, &theirs);
    if (kept == Keeps::kUnknown) return HandOver::kFailed;
    if (kept == Keeps::kOlder) {
      return platform.files.RemoveFile(ours, err) ? HandOver::kDone : HandOver::kFailed;
    }
    return platform.files.RenameFile(ours, theirs, err) ? HandOver::kDone
                                                        : HandOver::kFailed;
  }
  // Else a holder installed over this delivery's bytes and kept them: what
  // stood there before this delivery is what stood there before it.
  for (const HeldFile& other : holders) {
    const Keeps kept = keeps(other, &theirs);
    if (kept == Keeps::kUnknown) return HandOver::kFailed;
    if (kept != Keeps::kOurs) continue;
    return platform.files.RenameFile(ours, theirs, err) ? HandOver::kDone
                                                        : HandOver::kFailed;
  }
  return HandOver::kNoneNeedsIt;
}

FileFate SettleFileFate(Platform& platform, std::string_view product_folder,
                        const RecordedFile& file, std::string_view id,
                        std::span<const HeldFile> holders, bool kept, std::string* err) {
  const FileFate fate =
      DecideFileFate({.found = file.found, .held = !holders.empty(), .kept = kept});
  if (fate != FileFate::kHandOver) return fate;
  switch (HandOverKept(platform, product_folder, file, id, holders, err)) {
    case HandOver::kDone:
      return FileFate::kKeepHeld;
    case HandOver::kNoneNeedsIt:
      return FileFate::kPutBack;
    case HandOver::kFailed:
      break;
  }
  return FileFate::kLater;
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
