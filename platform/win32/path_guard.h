// Keeps an elevated install inside its two folders. What it reads must lie
// inside the delivery folder once links are resolved; what it writes must lie
// below the product folder, with no reparse point (junction, symbolic link,
// mount point) between that folder and the file: an administrator chose the
// product folder, so it may itself be or lie below a link, but anything below
// it could have been placed there by someone else to redirect the writes.
//
// The decisions reach the disk only through PathProbe, so that a fake can
// stand in for a disk with links, which Wine cannot make.
#ifndef PLATFORM_WIN32_PATH_GUARD_H_
#define PLATFORM_WIN32_PATH_GUARD_H_

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

// The Win32 calls the guard needs. Paths are Windows paths.
class PathProbe {
 public:
  virtual ~PathProbe() = default;
  // The attributes of |path| itself, a final link not followed (as
  // GetFileAttributesW); INVALID_FILE_ATTRIBUTES when it cannot be looked at.
  virtual DWORD Attributes(const std::wstring& path) = 0;
  // The type of the open |file| (as GetFileType): FILE_TYPE_DISK for a file
  // or folder on a disk.
  virtual DWORD FileType(HANDLE file) = 0;
  // Where the open |file| lies once every link is resolved, as
  // GetFinalPathNameByHandleW gives it; empty, with the reason in
  // GetLastError, when that cannot be found.
  virtual std::wstring FinalPath(HANDLE file) = 0;
  // Where the file or folder at |path| lies once every link is resolved;
  // empty, with the reason in GetLastError, when it cannot be opened or that
  // cannot be found.
  virtual std::wstring FinalPathOf(const std::wstring& path) = 0;
};

// The probe on the system's own calls.
class Win32PathProbe : public PathProbe {
 public:
  DWORD Attributes(const std::wstring& path) override;
  DWORD FileType(HANDLE file) override;
  std::wstring FinalPath(HANDLE file) override;
  std::wstring FinalPathOf(const std::wstring& path) override;
};

// Whether |path| lies below |root| (or is |root|, when |or_equal|), names
// compared as the file system compares them, without regard to case
// (SystemFolded).
bool LiesBelow(std::wstring_view root, std::wstring_view path, bool or_equal);

// The checks every read and write of the Windows file system passes. Safe to
// use from several threads at once.
class PathGuard {
 public:
  explicit PathGuard(PathProbe& probe) : probe_(probe) {}

  // Bounds every later check to reads inside |read_root| and writes below
  // |write_root| (an empty root allows nothing). Until it is called only the
  // type of a file to read is checked.
  void SetBounds(const std::wstring& read_root, const std::wstring& write_root);
  // Whether SetBounds was called.
  bool bounded() const { return bounded_; }

  // Checks that a file may be written at |path|: it lies below the write
  // root, and no folder between the root and it is a reparse point. The file
  // name itself may be one: a file is replaced by renaming over the name,
  // which replaces a link and never writes to its target. Returns false,
  // with |err| set, when it may not.
  bool MayWriteFile(const std::wstring& path, std::string* err);
  // As MayWriteFile for a folder to be created or entered at |path|, which
  // itself must be no reparse point either when it exists.
  bool MayWriteFolder(const std::wstring& path, std::string* err);
  // Checks a folder that a walk below an allowed folder has just created or
  // entered, whose attributes are |attributes|: it must be no reparse point.
  bool MayEnter(const std::wstring& folder, DWORD attributes, std::string* err);
  // Checks the open |file|, opened by |path|, before it is read: it must be
  // on a disk and, when |resolve|, lie inside the read root once links are
  // resolved. Returns false, with |err| set and |failure| (when given) told,
  // when it may not be read.
  bool MayRead(HANDLE file, const std::wstring& path, bool resolve, std::string* err,
               CopyFailure* failure = nullptr);
  // Checks the folder at |path| before it is listed: it must lie inside the
  // read root once links are resolved. Returns false, with |err| set and
  // |failure| (when given) told, when it may not be listed.
  bool MayList(const std::wstring& path, std::string* err,
               CopyFailure* failure = nullptr);

 private:
  // Checks the folders from the write root down to |path|, |path| itself
  // only when |with_last|.
  bool MayWriteBelow(const std::wstring& path, bool with_last, std::string* err);
  // Whether |final_path|, where |path| lies once links are resolved, lies
  // inside the read root; |err| and |failure| say why not.
  bool Inside(const std::wstring& path, const std::wstring& final_path, std::string* err,
              CopyFailure* failure) const;
  // Whether |folder| was already found to be no reparse point.
  bool Known(const std::wstring& folder);
  // Records that |folder| was found to be no reparse point.
  void Remember(const std::wstring& folder);

  PathProbe& probe_;
  bool bounded_ = false;
  std::wstring write_root_;
  // The read root once links are resolved; empty when it could not be
  // resolved, which allows no reads.
  std::wstring read_final_;
  // Folders below the write root already found to be no reparse point: each
  // is looked at once, not once per file written into it.
  std::mutex mutex_;
  std::unordered_set<std::wstring> checked_;
};

#endif  // PLATFORM_WIN32_PATH_GUARD_H_
