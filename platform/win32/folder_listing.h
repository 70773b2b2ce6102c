// The entries of a folder, read through a handle already open on it.
//
// A walk that holds a folder open lists that very folder this way, rather
// than opening it again by its path for FindFirstFileW: one open and one
// close fewer per folder, and the names come from the folder that was
// checked, whatever has been put in its place since. Each entry comes with
// its file id, size and times, so that a walk can tell a file unchanged since
// it was stamped without opening it.
#ifndef PLATFORM_WIN32_FOLDER_LISTING_H_
#define PLATFORM_WIN32_FOLDER_LISTING_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/win32/windows_api.h"

class FolderListing {
 public:
  // |folder| is open with FILE_LIST_DIRECTORY for synchronous reads and
  // outlives the listing.
  explicit FolderListing(HANDLE folder);
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // The next entry, "." and ".." among them; null once every entry was given
  // or the folder could not be read (failed() tells which).
  const FILE_ID_BOTH_DIR_INFO* Next();
  // Whether reading the folder failed, the error in GetLastError.
  bool failed() const { return failed_; }

  // The name of |entry|, valid as long as the entry.
  static std::wstring_view NameOf(const FILE_ID_BOTH_DIR_INFO& entry);

 private:
  HANDLE folder_;
  // Aligned as the entries must be.
  std::vector<std::uint64_t> buffer_;
  const FILE_ID_BOTH_DIR_INFO* entry_ = nullptr;
  bool first_ = true;
  bool done_ = false;
  bool failed_ = false;
};

#endif  // PLATFORM_WIN32_FOLDER_LISTING_H_
