#include "platform/win32/read_root_files.h"

#include "platform/win32/path_guard.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/windows_api.h"

namespace {

// The files directly in |folder|, names folded; false when it cannot be read
// whole.
bool List(const std::wstring& folder, const std::function<void()>& between,
          std::unordered_set<std::wstring>* files) {
  WIN32_FIND_DATAW entry;
  const ScopedFind find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic,
                                         &entry, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
  if (!find.valid()) return false;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      files->insert(SystemFolded(entry.cFileName));
    if (between) between();
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES;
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

std::optional<bool> ReadRootFiles::HasFile(const std::wstring& path,
                                           const std::function<void()>& between) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!LiesBelow(folder_, path, /*or_equal=*/false) || path.size() == folder_.size() + 1)
    return std::nullopt;
  const std::wstring name = path.substr(folder_.size() + 1);
  // A short name is found by the file system under its long one: left to it.
  if (name.find_first_of(L"\\~") != std::wstring::npos) return std::nullopt;
  if (!listed_) {
    // Listed without the lock held: |between| runs window procedures, which
    // may look for a file themselves. Two threads that both list get the same
    // names; the first to finish keeps them.
    const std::wstring folder = folder_;
    lock.unlock();
    std::unordered_set<std::wstring> files;
    const bool failed = !List(folder, between, &files);
    lock.lock();
    if (!listed_ && folder == folder_) {
      listed_ = true;
      listing_failed_ = failed;
      files_ = std::move(files);
    }
  }
  if (listing_failed_ || !listed_) return std::nullopt;
  return files_.contains(SystemFolded(name));
}
