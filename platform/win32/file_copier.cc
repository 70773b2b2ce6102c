#include "platform/win32/file_copier.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/copy_failure_text.h"
#include "platform/in_place_copy.h"
#include "platform/scratch_names.h"
#include "platform/sha256.h"
#include "platform/win32/file_copy.h"
#include "platform/win32/folder_handle.h"
#include "platform/win32/plain_disk_file.h"
#include "platform/win32/temporary_file.h"
#include "platform/win32/win32_text.h"

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L'\\');
  return sep == std::wstring::npos ? L"." : path.substr(0, sep);
}

// Whether the open |file| is a plain file of |size| bytes.
bool FileOfSize(HANDLE file, std::uint64_t size) {
  FILE_STANDARD_INFO standard;
  return GetFileInformationByHandleEx(file, FileStandardInfo, &standard,
                                      sizeof standard) &&
         !standard.Directory &&
         static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) == size;
}

}  // namespace

FileCopier::FileCopier(PathGuard& guard, WindowPump& pump, CopyReports& reports,
                       AccessProbe& access)
    : guard_(guard), pump_(pump), reports_(reports), access_(access) {}

bool FileCopier::UnchangedAsStamped(const ListedFile* listed, const KnownContent& known,
                                    HANDLE folder, const std::wstring& to) {
  if (!listed || !listed->target || !listed->folders_only_administrators || !folder ||
      known.stamps.empty() ||
      listed->source.size != known.size ||
      StampsOf(listed->source, *listed->target) != known.stamps) {
    return false;
  }
  // Asked last, of the file itself: the one look this rule costs a file (an
  // open, its access list and a close; the folders' listings gave the rest).
  const ScopedHandle file(
      OpenToReadAccess(folder, std::wstring_view(to).substr(to.rfind(L'\\') + 1)));
  return file.valid() && access_.OnlyAdministrators(file.get());
}

ScopedHandle FileCopier::OpenSource(const std::wstring& from, HANDLE from_folder,
                                    bool resolve, std::string* err,
                                    CopyFailure* failure) {
  // Without |resolve| a listing showed a plain file here: a link put in its
  // place since is opened as itself and refused, never followed.
  const DWORD as_listed = resolve ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  ScopedHandle in(
      from_folder
          ? OpenFileToRead(from_folder,
                           std::wstring_view(from).substr(from.rfind(L'\\') + 1))
          : CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | as_listed, nullptr));
  if (!in.valid()) {
    const DWORD code = GetLastError();
    *err = FailureText("cannot open", from);
    // Asked only when a plan wants to know: a name that is there, but leads
    // to nothing, is a dangling link.
    if (failure && resolve &&
        (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      const DWORD named = GetFileAttributesW(from.c_str());
      if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT))
        *failure = CopyFailure::kLinkDangling;
    }
    return in;
  }
  if (!guard_.MayRead(in.get(), from, resolve, err, failure)) return ScopedHandle();
  if (!resolve && !IsPlainDiskFile(in.get())) {
    if (failure) *failure = CopyFailure::kSpecialFile;
    *err = CopyFailureText(CopyFailure::kSpecialFile, ShownPath(from));
    return ScopedHandle();
  }
  return in;
}

bool FileCopier::Plan(const std::wstring& from, const std::wstring& to, bool resolve,
                      std::uint64_t* size, bool* replaced, std::string* err,
                      CopyFailure* failure) {
  *failure = CopyFailure::kOther;
  const ScopedHandle in = OpenSource(from, nullptr, resolve, err, failure);
  LARGE_INTEGER length = {};
  if (!in.valid()) return false;
  if (!GetFileSizeEx(in.get(), &length)) {
    *err = FailureText("cannot read", from);
    return false;
  }
  const DWORD there = GetFileAttributesW(to.c_str());
  *replaced = there != INVALID_FILE_ATTRIBUTES;
  // A rename never replaces a folder with a file.
  if (*replaced && (there & FILE_ATTRIBUTE_DIRECTORY) &&
      !(there & FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetLastError(ERROR_ACCESS_DENIED);
    *err = FailureText("cannot replace", to);
    return false;
  }
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

// One source and its target as Copy takes them, on handles.
class FileCopier::Steps : public InPlaceSteps {
 public:
  Steps(FileCopier& copier, const std::wstring& from, HANDLE from_folder,
        const std::wstring& to, bool resolve, const ListedFile* listed, HANDLE folder)
      : copier_(copier),
        from_(from),
        from_folder_(from_folder),
        to_(to),
        resolve_(resolve),
        listed_(listed),
        folder_(folder) {}

  bool LookAsStamped(const KnownContent& known) override {
    return copier_.UnchangedAsStamped(listed_, known, folder_, to_);
  }
  bool OpenSource(std::string* err) override {
    in_ = copier_.OpenSource(from_, from_folder_, resolve_, err);
    return in_.valid();
  }
  bool TargetHoldsSource(const KnownContent& known, std::string* stamps) override {
    if (!copier_.TargetHoldsSource(in_.get(), to_, known)) return false;
    // Stamped as the listings showed both, before they were read: a change
    // since then gives another look, and the next install reads them again.
    if (listed_ && listed_->target) *stamps = StampsOf(listed_->source, *listed_->target);
    return true;
  }
  bool Copy(const KnownContent* must_hold, LandedFile* landed,
            std::string* err) override {
    return copier_.CopyOpen(in_.get(), from_, to_, listed_, folder_, must_hold, landed,
                            err);
  }
  std::string SourceShown() override { return ShownPath(from_); }

 private:
  FileCopier& copier_;
  const std::wstring& from_;
  const HANDLE from_folder_;
  const std::wstring& to_;
  const bool resolve_;
  const ListedFile* const listed_;
  const HANDLE folder_;
  ScopedHandle in_;
};

bool FileCopier::Copy(const std::wstring& from, HANDLE from_folder,
                      const std::wstring& to, bool resolve, const std::string& relative,
                      const ListedFile* listed, HANDLE folder, std::string* err) {
  Pump();
  KnownContent known;
  const bool is_known = reports_.Known(relative, &known);
  Steps steps(*this, from, from_folder, to, resolve, listed, folder);
  return CopyUnlessInPlace(steps, reports_, relative, is_known ? &known : nullptr,
                           listed && listed->fresh_target, err);
}

bool FileCopier::CopyOpen(HANDLE in, const std::wstring& from, const std::wstring& to,
                          const ListedFile* listed, HANDLE folder,
                          const KnownContent* must_hold, LandedFile* landed,
                          std::string* err) {
  // Only what the copy carries is asked for, not the fuller query with the
  // volume's serial number, which would cost a request per file. A walk has
  // these from its listing already; they only set the copy's
  // attributes and times, so a file changed since then costs nothing worse
  // than the times it had when listed.
  FILE_BASIC_INFO info;
  if (listed) {
    info = listed->source_basic;
  } else if (!GetFileInformationByHandleEx(in, FileBasicInfo, &info, sizeof info)) {
    *err = FailureText("cannot read", from);
    return false;
  }
  // As Windows' own copy does, the source's times and attributes go along;
  // read-only stays behind, so that a later run can replace the file. The
  // attributes are given at creation, which saves opening the file again.
  // The copy goes to a temporary name beside its target and is renamed over
  // it only when complete, so the target is never seen half written.
  // Its attributes are read back once it is in place, for its stamps.
  ScopedHandle out(CreateTemporary(FolderOf(to), folder,
                                   CopiedAttributes(info.FileAttributes),
                                   GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES));
  if (!out.valid()) {
    *err = FailureText("cannot create a file in", FolderOf(to));
    return false;
  }
  Sha256 hash;
  Sha256* hashing = reports_.listening() ? &hash : nullptr;
  const std::wstring keep =
      keep_tag_.empty()
          ? std::wstring()
          : Widen(KeptName(keep_tag_,
                           Narrow(std::wstring_view(to).substr(to.rfind(L'\\') + 1))));
  if (!CopyContent(
          in, from, info, out.get(), to, folder, hashing, &landed->size,
          &landed->replaced, [this] { Pump(); }, err, must_hold, keep)) {
    Discard(out.get());
    return false;
  }
  // How the copy looks in place, asked through the handle that wrote it,
  // which nobody else can write through; the source's as it was listed.
  FileLook look;
  if (hashing && listed && LookOfOpen(out.get(), &look))
    landed->stamps = StampsOf(listed->source, look);
  if (!out.Close()) {
    *err = FailureText("cannot write", to);
    return false;
  }
  if (hashing) landed->sha256 = hash.HexDigest();
  return true;
}

bool FileCopier::TargetHoldsSource(HANDLE in, const std::wstring& to,
                                   const KnownContent& known) {
  // Only read, and the name not followed: a link there is no file the
  // install wrote.
  const ScopedHandle target(
      CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!target.valid() || !IsPlainDiskFile(target.get()) ||
      !FileOfSize(target.get(), known.size) || !FileOfSize(in, known.size)) {
    return false;
  }
  thread_local std::vector<char> one(kCopyChunkBytes), two(kCopyChunkBytes);
  Sha256 hashed;
  bool same = true;
  for (std::uint64_t left = known.size; same && left > 0;) {
    const auto ask = static_cast<DWORD>(std::min<std::uint64_t>(left, kCopyChunkBytes));
    DWORD n = 0, m = 0;
    same = ReadFile(in, one.data(), ask, &n, nullptr) &&
           ReadFile(target.get(), two.data(), ask, &m, nullptr) && n == m && n > 0 &&
           std::memcmp(one.data(), two.data(), n) == 0;
    if (same) {
      hashed.Update(one.data(), n);
      left -= n;
    }
    Pump();
  }
  LARGE_INTEGER start{};
  // The copy that follows a difference reads the source from its start.
  if (!SetFilePointerEx(in, start, nullptr, FILE_BEGIN)) return false;
  return same && hashed.HexDigest() == known.sha256;
}
