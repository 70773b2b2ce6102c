// One file's atomic copy: the steps of the program's copies into a folder
// it holds open.
#ifndef PLATFORM_WIN32_FILE_COPY_H_
#define PLATFORM_WIN32_FILE_COPY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/sha256.h"
#include "platform/win32/windows_api.h"

// Chunks small enough that the window is pumped well within 100 ms, and that
// stay in the processor's cache between the read and the write: 1 MB chunks
// copied large files at about half the speed.
constexpr DWORD kCopyChunkBytes = 256 << 10;

// The attributes a copy is made with: the source's, without read-only, so that
// a later run can replace it.
DWORD CopiedAttributes(DWORD source_attributes);

// Copies the bytes of the open |in| and the times in |info| into the new open
// file |out| and, once it is whole, renames it over |to| (within the open
// |folder| when not null, where |to|'s last name is used). Returns false with
// |err| set when any step fails. With |hash|, every byte written is added to
// it; |size| receives their number, and |replaced| whether a file was at |to|
// and the copy took its place. |between_chunks| runs after each chunk. With
// |must_hold| (and |hash|), what was written must have that size and
// SHA-256, or the copy fails before the rename. With |keep|, a file it
// replaces is kept under that name (see RenameOver).
bool CopyContent(HANDLE in, const std::wstring& from, const FILE_BASIC_INFO& info,
                 HANDLE out, const std::wstring& to, HANDLE folder, Sha256* hash,
                 std::uint64_t* size, bool* replaced,
                 const std::function<void()>& between_chunks, std::string* err,
                 const KnownContent* must_hold = nullptr,
                 const std::wstring& keep = std::wstring());

// "<what> <path>: <the last error's text>".
std::string FailureText(std::string_view what, const std::wstring& path);

#endif  // PLATFORM_WIN32_FILE_COPY_H_
