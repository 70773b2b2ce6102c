// The names of the files directly in one folder that the install only reads,
// listed once.
//
// Documents are looked for in the delivery folder by the thousand, most of
// them missing. A missing name is the costly case: Windows on a disc, and Wine
// on every Unix folder, read the whole folder to rule out other spellings, so
// one look per name grows with the square of the courses. The folder does not
// change during an install: it is read once and asked from memory.
#ifndef PLATFORM_WIN32_READ_ROOT_FILES_H_
#define PLATFORM_WIN32_READ_ROOT_FILES_H_

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

class ReadRootFiles {
 public:
  // Answers for |folder| from now on ("\\?\" form, as WinPath gives); empty:
  // for none.
  void Reset(const std::wstring& folder);
  // Whether a file (not a folder) named as the last part of |path| lies
  // directly in the folder, names compared as Windows does, ignoring case.
  // Empty when |path| does not lie directly there, when the name could be a
  // short (8.3) name, or when the folder cannot be listed: the caller then
  // looks for itself. The first answer lists the folder, which takes a while
  // for thousands of files: |between| runs after each name listed, so that a
  // window can answer meanwhile.
  std::optional<bool> HasFile(const std::wstring& path,
                              const std::function<void()>& between = {});

 private:
  std::mutex mutex_;
  std::wstring folder_;
  bool listed_ = false;
  bool listing_failed_ = false;
  std::unordered_set<std::wstring> files_;  // in upper case
};

#endif  // PLATFORM_WIN32_READ_ROOT_FILES_H_
