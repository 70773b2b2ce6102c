/*
 * Hashes a given number of bytes from an open file, moving its read position forward, and sets the
 * digest only once all of them were read.
 */
#include "platform/win32/file_hash.h"

#include <algorithm>
#include <vector>

#include "platform/sha256.h"
#include "platform/win32/file_copy.h"
#include "platform/win32/win32_text.h"

bool HashRead(HANDLE file, std::uint64_t size, const std::wstring& path,
              const std::function<void()>& between_chunks, std::string* sha256,
              std::string* err) {
  Sha256 hash;
  // One buffer per thread, kept for its next file.
  thread_local std::vector<char> buffer(kCopyChunkBytes);
  for (std::uint64_t left = size; left > 0;) {
    DWORD n = 0;
    // The last request is cut to what is left, so bytes past |size| stay out of the digest: 600 KB
    // is read as 256, 256 and 88.
    const auto ask = static_cast<DWORD>(std::min<std::uint64_t>(left, kCopyChunkBytes));
    if (!ReadFile(file, buffer.data(), ask, &n, nullptr)) {
      *err = FailureText("cannot read", path);
      return false;
    }
    // A read that succeeds with no bytes is the end of the file; going on would loop for ever, as
    // |left| would no longer shrink.
    if (n == 0) {
      *err = "cannot read " + ShownPath(path) + ": it ended before its size";
      return false;
    }
    hash.Update(buffer.data(), n);
    left -= n;
    if (between_chunks) between_chunks();
  }
  *sha256 = hash.HexDigest();
  return true;
}
