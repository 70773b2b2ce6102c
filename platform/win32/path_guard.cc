#include "platform/win32/path_guard.h"

#include <vector>

#include "platform/copy_failure_text.h"
#include "platform/win32/win32_text.h"

namespace {

std::wstring_view WithoutFinalSeparators(std::wstring_view path) {
  while (!path.empty() && path.back() == L'\\') path.remove_suffix(1);
  return path;
}

}  // namespace

DWORD Win32PathProbe::Attributes(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

DWORD Win32PathProbe::FileType(HANDLE file) { return GetFileType(file); }

std::wstring Win32PathProbe::FinalPath(HANDLE file) {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD n =
        GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);  // n is the size needed, its final zero included
  }
}

std::wstring Win32PathProbe::FinalPathOf(const std::wstring& path) {
  // No access rights are asked for: the handle is only asked where it lies.
  // Folders open only with backup semantics.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring final_path = FinalPath(file);
  const DWORD code = GetLastError();
  CloseHandle(file);
  SetLastError(code);
  return final_path;
}

bool LiesBelow(std::wstring_view root, std::wstring_view path, bool or_equal) {
  root = WithoutFinalSeparators(root);
  if (root.empty() || path.size() < root.size()) return false;
  if (path.size() == root.size()) {
    if (!or_equal) return false;
  } else if (path[root.size()] != L'\\') {
    // "C:\Product2" is no part of "C:\Product".
    return false;
  }
  // Folded by the one table every name comparison of this layer uses.
  return SystemFolded(path.substr(0, root.size())) == SystemFolded(root);
}

void PathGuard::SetBounds(const std::wstring& read_root, const std::wstring& write_root) {
  std::lock_guard<std::mutex> lock(mutex_);
  bounded_ = true;
  write_root_ = WithoutFinalSeparators(write_root);
  // Reads are compared with the read root as the system resolves it, so that
  // a delivery reached through a link (or by a short name) still holds its
  // own files.
  read_final_ = read_root.empty() ? std::wstring() : probe_.FinalPathOf(read_root);
  checked_.clear();
}

bool PathGuard::Known(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  return checked_.contains(folder);
}

void PathGuard::Remember(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  checked_.insert(folder);
}

bool PathGuard::MayWriteBelow(const std::wstring& path, bool with_last,
                              std::string* err) {
  if (!bounded_) return true;
  if (!LiesBelow(write_root_, path, /*or_equal=*/false)) {
    *err = ShownPath(path) + " lies outside the product folder";
    return false;
  }
  std::size_t begin = write_root_.size() + 1;  // the first name below the root
  while (true) {
    const std::size_t end = path.find(L'\\', begin);
    if (end == std::wstring::npos && !with_last) return true;
    const std::wstring folder = path.substr(0, end);
    if (!Known(folder)) {
      const DWORD attributes = probe_.Attributes(folder);
      // A missing folder holds nothing that could lead elsewhere; the write
      // itself then fails there.
      if (attributes == INVALID_FILE_ATTRIBUTES) return true;
      if (!MayEnter(folder, attributes, err)) return false;
      Remember(folder);
    }
    if (end == std::wstring::npos) return true;
    begin = end + 1;
  }
}

bool PathGuard::MayWriteFile(const std::wstring& path, std::string* err) {
  return MayWriteBelow(path, /*with_last=*/false, err);
}

bool PathGuard::MayWriteFolder(const std::wstring& path, std::string* err) {
  return MayWriteBelow(path, /*with_last=*/true, err);
}

bool PathGuard::MayEnter(const std::wstring& folder, DWORD attributes, std::string* err) {
  if (!bounded_ || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  *err = ShownPath(folder) + " is a link; not followed";
  return false;
}

bool PathGuard::Inside(const std::wstring& path, const std::wstring& final_path,
                       std::string* err, CopyFailure* failure) const {
  if (final_path.empty()) {
    const DWORD code = GetLastError();
    // A name that is there, but leads to nothing, is a dangling link.
    if (failure && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
      *failure = CopyFailure::kLinkDangling;
    *err = "cannot find where " + ShownPath(path) + " lies: " + ErrorText(code);
    return false;
  }
  if (LiesBelow(read_final_, final_path, /*or_equal=*/true)) return true;
  if (failure) *failure = CopyFailure::kLinkOutside;
  *err = CopyFailureText(CopyFailure::kLinkOutside, ShownPath(path));
  return false;
}

bool PathGuard::MayRead(HANDLE file, const std::wstring& path, bool resolve,
                        std::string* err, CopyFailure* failure) {
  // A device or pipe could block a read forever or answer with anything.
  if (probe_.FileType(file) != FILE_TYPE_DISK) {
    if (failure) *failure = CopyFailure::kSpecialFile;
    *err = CopyFailureText(CopyFailure::kSpecialFile, ShownPath(path));
    return false;
  }
  return !bounded_ || !resolve || Inside(path, probe_.FinalPath(file), err, failure);
}

bool PathGuard::MayList(const std::wstring& path, std::string* err,
                        CopyFailure* failure) {
  return !bounded_ || Inside(path, probe_.FinalPathOf(path), err, failure);
}
