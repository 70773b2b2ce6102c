/*
 * Reads a folder in batches into one buffer and hands out pointers into it, so an entry and its
 * name last only until Next() refills the buffer.
 */
#include "platform/win32/folder_listing.h"

namespace {

// Enough for a few hundred entries per request.
constexpr std::size_t kListingBytes = 32 * 1024;

}  // namespace

FolderListing::FolderListing(HANDLE folder)
    : folder_(folder), buffer_(kListingBytes / sizeof(std::uint64_t)) {}

const FILE_ID_BOTH_DIR_INFO* FolderListing::Next() {
  if (entry_ && entry_->NextEntryOffset != 0) {
    entry_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
        reinterpret_cast<const char*>(entry_) + entry_->NextEntryOffset);
    return entry_;
  }
  entry_ = nullptr;
  if (done_) return nullptr;
  if (!GetFileInformationByHandleEx(folder_, FileIdBothDirectoryInfo, buffer_.data(),
                                    static_cast<DWORD>(kListingBytes))) {
    const DWORD code = GetLastError();
    // Later calls then return null without asking the system again.
    done_ = true;
    // A drive's root may hold no entry at all, not even "." and "..".
    failed_ = code != ERROR_NO_MORE_FILES && !(first_ && code == ERROR_FILE_NOT_FOUND);
    if (failed_) SetLastError(code);
    return nullptr;
  }
  // Once a batch was read, ERROR_FILE_NOT_FOUND counts as a failure.
  first_ = false;
  entry_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_.data());
  return entry_;
}

std::wstring_view FolderListing::NameOf(const FILE_ID_BOTH_DIR_INFO& entry) {
  // The length is in bytes and the name need not end in a zero: 10 bytes give 5 characters.
  return {entry.FileName, entry.FileNameLength / sizeof(wchar_t)};
}
