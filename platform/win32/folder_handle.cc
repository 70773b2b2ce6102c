#include "platform/win32/folder_handle.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/scoped_handle.h"

namespace {

// What the file system answers a rename that may not replace an existing
// name (ntstatus.h clashes with the codes <windows.h> already defines).
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);

void SetErrorFrom(NTSTATUS status) { SetLastError(RtlNtStatusToDosError(status)); }

// Opens, or with |disposition| FILE_CREATE makes, the entry |name| (one
// name, no separator) in the open |folder|, with |access| (SYNCHRONIZE is
// added), sharing |share|, made with |attributes| and the access list
// |descriptor| (null: the folder's). The name is looked up as spelt and a
// reparse point there is opened as itself, never followed; |options| are
// NtCreateFile's, to which synchronous I/O is added. Returns
// INVALID_HANDLE_VALUE, the error in GetLastError, when it fails.
HANDLE OpenInFolder(HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                    DWORD attributes, ULONG share, ULONG disposition, ULONG options,
                    PSECURITY_DESCRIPTOR descriptor, ULONG name_flags = 0,
                    ULONG_PTR* outcome = nullptr) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  // The name is the caller's own, so it is taken as spelt unless
  // |name_flags| hold OBJ_CASE_INSENSITIVE. A file system that ignores case
  // still refuses a new one below when any spelling of it is there.
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, name_flags, folder, descriptor);
  IO_STATUS_BLOCK io;
  HANDLE file = INVALID_HANDLE_VALUE;
  // FILE_OPEN_REPARSE_POINT keeps a reparse point from being followed should
  // one appear there meanwhile.
  const NTSTATUS status = NtCreateFile(
      &file, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (NT_SUCCESS(status)) {
    if (outcome) *outcome = io.Information;
    return file;
  }
  SetErrorFrom(status);
  return INVALID_HANDLE_VALUE;
}

// The rights a folder being filled is held with: to list it, make files and
// folders in it, and pass through it.
constexpr ACCESS_MASK kFillAccess =
    FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE;

}  // namespace

HANDLE OpenFolderToFill(const std::wstring& path) {
  // Deletion is not shared: while the handle is held the folder keeps its
  // name. The reparse point itself is opened, never followed, so that one put
  // in the folder's place is seen below.
  ScopedHandle folder(CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) return INVALID_HANDLE_VALUE;
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &info, sizeof info)) {
    return INVALID_HANDLE_VALUE;
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return folder.Release();
}

HANDLE MakeFolderToFill(HANDLE parent, std::wstring_view name, bool* made,
                        ACCESS_MASK also) {
  // Deletion is not shared, as in OpenFolderToFill. FILE_OPEN_IF with
  // FILE_DIRECTORY_FILE opens a folder that is there and makes one that is
  // not; a file of that name fails the call rather than being opened. A
  // folder there in another spelling is the one meant, as it is to every
  // other program.
  ULONG_PTR outcome = 0;
  HANDLE folder =
      OpenInFolder(parent, name, kFillAccess | also, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN_IF, FILE_DIRECTORY_FILE,
                   nullptr, OBJ_CASE_INSENSITIVE, &outcome);
  if (folder != INVALID_HANDLE_VALUE) *made = outcome == FILE_CREATED;
  return folder;
}

HANDLE OpenFileToRead(HANDLE folder, std::wstring_view name) {
  return OpenInFolder(folder, name, GENERIC_READ, 0, FILE_SHARE_READ, FILE_OPEN,
                      FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, nullptr,
                      OBJ_CASE_INSENSITIVE);
}

HANDLE OpenToReadAccess(HANDLE folder, std::wstring_view name) {
  return OpenInFolder(folder, name, READ_CONTROL, 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                      0, nullptr, OBJ_CASE_INSENSITIVE);
}

HANDLE CreateNewFileIn(HANDLE folder, std::wstring_view name, DWORD attributes,
                       ACCESS_MASK access) {
  // FILE_CREATE fails on any existing entry.
  HANDLE file = OpenInFolder(folder, name, access, attributes, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ALREADY_EXISTS) {
    SetLastError(ERROR_FILE_EXISTS);
  }
  return file;
}

bool LinkInFolder(HANDLE folder, std::wstring_view name, std::wstring_view keep) {
  // Opened as itself, sharing everything: only its names change.
  const ScopedHandle entry(
      OpenInFolder(folder, name, FILE_READ_ATTRIBUTES, 0,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                   FILE_NON_DIRECTORY_FILE, nullptr));
  if (!entry.valid()) return false;
  // A link's information is laid out as a rename's.
  const std::size_t name_bytes = keep.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) +
                                    name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<ULONG>(name_bytes);
  std::memcpy(info->FileName, keep.data(), name_bytes);
  constexpr auto kFileLinkInformation = static_cast<FILE_INFORMATION_CLASS>(11);
  IO_STATUS_BLOCK io;
  const NTSTATUS status = NtSetInformationFile(
      entry.get(), &io, info, static_cast<ULONG>(buffer.size()), kFileLinkInformation);
  if (NT_SUCCESS(status) || status == kNameCollision) return true;
  SetErrorFrom(status);
  return false;
}

bool RenameInto(HANDLE file, HANDLE folder, std::wstring_view name, bool* replaced,
                bool replace_if_taken) {
  // Straight to the file system: Windows' own wrapper of this call is not
  // to be relied on to leave a bare name relative to |folder|.
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) +
                                    name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<ULONG>(name_bytes);
  std::memcpy(info->FileName, name.data(), name_bytes);
  const auto rename = [&](bool replace) {
    info->ReplaceIfExists = replace;
    IO_STATUS_BLOCK io;
    return NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                FileRenameInformation);
  };
  // Whoever asks what was there gets the answer from the rename itself: a
  // new name takes the one request a replacing rename would, and only a
  // taken name costs a second.
  NTSTATUS status = rename(/*replace=*/replaced == nullptr);
  if (replaced) {
    *replaced = status == kNameCollision;
    if (*replaced && replace_if_taken) status = rename(/*replace=*/true);
  }
  if (NT_SUCCESS(status)) return true;
  SetErrorFrom(status);
  return false;
}
