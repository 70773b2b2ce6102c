// Files made and renamed inside a folder held open by handle.
//
// A copy into a folder it holds open cannot be led elsewhere by a link put in
// the folder's place after it was looked at: the folder is opened without
// sharing deletion, so it cannot be renamed or removed while held, and names
// are resolved from the handle rather than walked from the drive again.
#ifndef PLATFORM_WIN32_FOLDER_HANDLE_H_
#define PLATFORM_WIN32_FOLDER_HANDLE_H_

#include <string>
#include <string_view>

#include "platform/win32/windows_api.h"

// Opens the folder |path| to make files in. Returns INVALID_HANDLE_VALUE, the
// error in GetLastError, when it cannot be opened or is a reparse point
// (ERROR_CANT_ACCESS_FILE) or no folder (ERROR_DIRECTORY).
HANDLE OpenFolderToFill(const std::wstring& path);

// Opens the folder |name| (one name, no separator) in the open |parent| to
// make files in, making it first when it is not there: one request where
// making, looking and opening by path take three. |made| tells whether it
// was made. A reparse point there is opened as itself, never followed, and
// returned: the caller checks its attributes. |also| adds rights to the
// handle (READ_CONTROL, to read the folder's access list through it rather
// than open it again). Returns INVALID_HANDLE_VALUE, the error in
// GetLastError, when it can be neither made nor opened as a folder
// (ERROR_DIRECTORY where a file holds the name).
HANDLE MakeFolderToFill(HANDLE parent, std::wstring_view name, bool* made,
                        ACCESS_MASK also = 0);

// Opens the file |name| (one name, no separator) in the open |folder| for
// reading, as itself: a reparse point there is opened, never followed, and a
// folder of that name is not opened. The name is looked up as Windows looks
// up names, in any case. Returns INVALID_HANDLE_VALUE, the error in
// GetLastError, when it cannot be opened.
HANDLE OpenFileToRead(HANDLE folder, std::wstring_view name);

// Opens the entry |name| (one name, no separator) in the open |folder|, a
// file or a folder, as itself, only to read its access list: sharing
// everything, so that it stands in nobody's way. The name is looked up as
// Windows looks up names. Returns INVALID_HANDLE_VALUE, the error in
// GetLastError, when it cannot be opened.
HANDLE OpenToReadAccess(HANDLE folder, std::wstring_view name);

// Makes the new file |name| (one name, no separator) in the open |folder|,
// with |attributes|, opened with |access| (by default for writing and for its
// own rename or removal). An
// existing entry of that name is never opened, link or not: the call then
// fails with ERROR_FILE_EXISTS. The name is looked up as spelt. Returns
// INVALID_HANDLE_VALUE, the error in GetLastError, when it fails.
HANDLE CreateNewFileIn(HANDLE folder, std::wstring_view name, DWORD attributes,
                       ACCESS_MASK access = GENERIC_WRITE | DELETE);

// Renames the open |file| to |name| in the open |folder|, replacing a file
// of that name (a link there is replaced itself, its target never written).
// With |replaced|, the rename is first tried without replacing, and
// |replaced| tells whether a file of that name was there; without
// |replace_if_taken| it is then left as it is and the call fails. Returns
// false, the error in GetLastError, when it cannot.
bool RenameInto(HANDLE file, HANDLE folder, std::wstring_view name,
                bool* replaced = nullptr, bool replace_if_taken = true);

// Gives the entry |name| in the open |folder| (a file, or a link as itself)
// the second name |keep| there as well, unless something is named so
// already. Returns false, the error in GetLastError, when it cannot.
bool LinkInFolder(HANDLE folder, std::wstring_view name, std::wstring_view keep);

#endif  // PLATFORM_WIN32_FOLDER_HANDLE_H_
