#include "platform/win32/read_root_files.h"

#include "platform/win32/windows_api.h"

namespace {

// Names as the file system compares them: each character in upper case, by
// the system's table rather than any language's rules.
std::wstring Folded(const std::wstring& name) {
  std::wstring upper(name.size(), L'\0');
  if (!name.empty()) {
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                  static_cast<int>(name.size()), upper.data(),
                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
  }
  return upper;
}

}  // namespace

void ReadRootFiles::Reset(const std::wstring& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  while (!folder_.empty() && folder_.back() == L'\\') folder_.pop_back();
  listed_ = false;
  listing_failed_ = false;
  files_.clear();
}

std::optional<bool> ReadRootFiles::HasFile(const std::wstring& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (folder_.empty() || path.size() <= folder_.size() + 1 ||
      path[folder_.size()] != L'\\' ||
      CompareStringOrdinal(path.data(), static_cast<int>(folder_.size()), folder_.data(),
                           static_cast<int>(folder_.size()), TRUE) != CSTR_EQUAL) {
    return std::nullopt;
  }
  const std::wstring name = path.substr(folder_.size() + 1);
  // A short name is found by the file system under its long one: left to it.
  if (name.find_first_of(L"\\~") != std::wstring::npos) return std::nullopt;
  if (!listed_) {
    listed_ = true;
    WIN32_FIND_DATAW entry;
    const HANDLE find =
        FindFirstFileExW((folder_ + L"\\*").c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      listing_failed_ = true;
    } else {
      do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          files_.insert(Folded(entry.cFileName));
      } while (FindNextFileW(find, &entry));
      listing_failed_ = GetLastError() != ERROR_NO_MORE_FILES;
      FindClose(find);
    }
  }
  if (listing_failed_) return std::nullopt;
  return files_.contains(Folded(name));
}
