#include "platform/win32/file_copy.h"

#include <vector>

#include "platform/copy_failure_text.h"
#include "platform/win32/temporary_file.h"
#include "platform/win32/win32_text.h"

namespace {

FILETIME ToFiletime(LARGE_INTEGER time) {
  const auto value = static_cast<unsigned long long>(time.QuadPart);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

}  // namespace

std::string FailureText(std::string_view what, const std::wstring& path) {
  const DWORD code = GetLastError();
  return std::string(what) + " " + ShownPath(path) + ": " + ErrorText(code);
}

DWORD CopiedAttributes(DWORD source_attributes) {
  const DWORD kept =
      source_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

bool CopyContent(HANDLE in, const std::wstring& from, const FILE_BASIC_INFO& info,
                 HANDLE out, const std::wstring& to, HANDLE folder, Sha256* hash,
                 std::uint64_t* size, bool* replaced,
                 const std::function<void()>& between_chunks, std::string* err,
                 const KnownContent* must_hold, const std::wstring& keep) {
  // One buffer per copying thread, kept for its next file.
  thread_local std::vector<char> buffer(kCopyChunkBytes);
  *size = 0;
  while (true) {
    DWORD n = 0;
    if (!ReadFile(in, buffer.data(), kCopyChunkBytes, &n, nullptr)) {
      *err = FailureText("cannot read", from);
      return false;
    }
    if (n == 0) break;
    DWORD written = 0;
    if (!WriteFile(out, buffer.data(), n, &written, nullptr) || written != n) {
      *err = FailureText("cannot write", to);
      return false;
    }
    if (hash) hash->Update(buffer.data(), n);
    *size += n;
    if (between_chunks) between_chunks();
  }
  const FILETIME created = ToFiletime(info.CreationTime);
  const FILETIME accessed = ToFiletime(info.LastAccessTime);
  const FILETIME written = ToFiletime(info.LastWriteTime);
  SetFileTime(out, &created, &accessed, &written);
  // Checked on what was written, before it takes the place of anything: a
  // source changed while it was copied brings nothing in.
  if (must_hold && (!hash || *size != must_hold->size ||
                    Sha256(*hash).HexDigest() != must_hold->sha256)) {
    *err = NotTheBytesItMustHoldText(ShownPath(from));
    return false;
  }
  // A rename replaces the name itself: a link standing at |to| is replaced,
  // its target never written.
  if (!RenameOver(out, folder, to, replaced, keep)) {
    *err = FailureText("cannot replace", to);
    return false;
  }
  return true;
}
