// The SHA-256 of an open file's bytes, read in copy-sized chunks.
#ifndef PLATFORM_WIN32_FILE_HASH_H_
#define PLATFORM_WIN32_FILE_HASH_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/windows_api.h"

// Reads |size| bytes of the open |file| from where it stands and sets
// |sha256| to their hex digest; |between_chunks| runs after each chunk and
// |path| names the file in |err|. Returns false, with |err| set, when the
// file cannot be read or ends before |size|.
bool HashRead(HANDLE file, std::uint64_t size, const std::wstring& path,
              const std::function<void()>& between_chunks, std::string* sha256,
              std::string* err);

#endif  // PLATFORM_WIN32_FILE_HASH_H_
