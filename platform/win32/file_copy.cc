#include "platform/win32/file_copy.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/folder_handle.h"
#include "platform/win32/win32_text.h"

namespace {

std::atomic<unsigned> temp_counter{0};

FILETIME ToFiletime(LARGE_INTEGER time) {
  const auto value = static_cast<unsigned long long>(time.QuadPart);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Renames the open |file| to |to|, replacing a file of that name; first
// without replacing, so that |replaced| tells whether one was there. Returns
// false, with the error in GetLastError, when it cannot.
bool RenameOver(HANDLE file, const std::wstring& to, bool* replaced) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                    sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
  const auto rename = [&](bool replace) {
    info->ReplaceIfExists = replace;
    return SetFileInformationByHandle(file, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
  };
  // A new name costs no more than a replacing rename; only a taken one
  // costs a second request.
  *replaced = false;
  if (rename(/*replace=*/false)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  *replaced = true;
  return rename(/*replace=*/true);
}

}  // namespace

std::string FailureText(std::string_view what, const std::wstring& path) {
  const DWORD code = GetLastError();
  return std::string(what) + " " + ShownPath(path) + ": " + ErrorText(code);
}

std::wstring TemporaryName() {
  return L".module-setup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++temp_counter) + L".part";
}

DWORD CopiedAttributes(DWORD source_attributes) {
  const DWORD kept =
      source_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

void Discard(HANDLE file) {
  FILE_DISPOSITION_INFO dispose = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}

HANDLE CreateTemporaryIn(HANDLE folder, DWORD attributes) {
  // The name must be new: an existing one, link or not, is never opened, so
  // that the copy cannot be steered into another file; one left by a dead run
  // is passed over.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateNewFileIn(folder, TemporaryName(), attributes);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return file;
}

bool CopyContent(HANDLE in, const std::wstring& from, const FILE_BASIC_INFO& info,
                 HANDLE out, const std::wstring& to, HANDLE folder, Sha256* hash,
                 std::uint64_t* size, bool* replaced,
                 const std::function<void()>& between_chunks, std::string* err,
                 const KnownContent* must_hold) {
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
    *err = ShownPath(from) + " is not the file that was installed";
    return false;
  }
  // A rename replaces the name itself: a link standing at |to| is replaced,
  // its target never written.
  const bool renamed =
      folder ? RenameInto(out, folder, std::wstring_view(to).substr(to.rfind(L'\\') + 1),
                          replaced)
             : RenameOver(out, to, replaced);
  if (!renamed) {
    *err = FailureText("cannot replace", to);
    return false;
  }
  return true;
}
