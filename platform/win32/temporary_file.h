// Files made under a temporary name and put in place whole: the one way the
// Windows layer makes a file that nobody may see half written, and the one
// way it puts such a file under its final name.
#ifndef PLATFORM_WIN32_TEMPORARY_FILE_H_
#define PLATFORM_WIN32_TEMPORARY_FILE_H_

#include <string>
#include <string_view>

#include "platform/win32/windows_api.h"

// The token in the name of every temporary file this process makes (see
// platform/scratch_names.h).
const std::string& RunToken();

// The name a temporary file is made under: new within this process, and
// marked with its token.
std::wstring TemporaryName();

// Makes a new file with |attributes| (FILE_ATTRIBUTE_ values) under a
// temporary name in the folder |path|, or in the open |folder| when not null,
// opened with |access| (by default for writing, and with DELETE, which lets the
// finished file be renamed, or the unfinished one removed, through this
// handle); |flags| (FILE_FLAG_ values) are added where |folder|
// is null. The name is new to the folder, never one that was there, link or
// not: one left by a dead run is passed over. INVALID_HANDLE_VALUE, the error
// in GetLastError, when it cannot.
HANDLE CreateTemporary(const std::wstring& path, HANDLE folder, DWORD attributes,
                       DWORD access = GENERIC_WRITE | DELETE, DWORD flags = 0);

// Renames the open |file| (opened with DELETE) to |to|, replacing a file of
// that name; within the open |folder| when not null, where |to|'s last name
// is used. With |replaced|, the rename is first tried without replacing, and
// |replaced| tells whether a file of that name was there. A link at |to| is
// replaced itself, its target never written. Returns false, the error in
// GetLastError, when it cannot. With |keep| not empty, a file (or link)
// that the rename replaces is first given that name in the same folder
// (unless something is named so already), and the rename fails when it
// cannot be.
bool RenameOver(HANDLE file, HANDLE folder, const std::wstring& to,
                bool* replaced = nullptr, const std::wstring& keep = std::wstring());

// Removes from |folder| the temporary files of processes that have ended:
// what a write killed midway left there. For the installer's own folders
// only, where nothing else carries such a name; a process that cannot be
// told ended keeps its files.
void SweepStaleTemporaries(const std::wstring& folder);

// Removes the open |file| once it is closed, through its own handle, never
// by its name, which could by then lead somewhere else.
void Discard(HANDLE file);

#endif  // PLATFORM_WIN32_TEMPORARY_FILE_H_
