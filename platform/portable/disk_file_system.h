// The file-system port on POSIX files.
#ifndef PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_
#define PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_

#include <set>
#include <string>
#include <string_view>

#include "platform/copy_pool.h"
#include "platform/file_system.h"

// Maps an installer path to a POSIX one: "\" and "/" both separate, and a run
// of separators reads as one.
std::string NativePath(std::string_view path);

class DiskFileSystem : public FileSystem {
 public:
  // Folder copies use |copy_workers| threads besides the caller's (none:
  // every file is copied on the caller's thread, in listing order).
  explicit DiskFileSystem(unsigned copy_workers = CopyPool::DefaultWorkers())
      : workers_(copy_workers) {}

  bool FileExists(std::string_view path) override;
  bool FolderExists(std::string_view path) override;
  bool CreateFolder(std::string_view path, std::string* err) override;
  bool CopyFile(std::string_view from, std::string_view to, std::string* err) override;
  bool CopyFolder(std::string_view from, std::string_view to, std::string* err) override;
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override;

  // Called before the first file is written into |folder| in this run:
  // clears what a run that was killed there left behind.
  void PrepareFolder(const std::string& folder);

 private:
  unsigned workers_;
  std::set<std::string> prepared_;
};

// Copies |from| to |to| so that |to| is only ever its old or its complete new
// content (see AtomicFile). Returns false, with |err| set, on failure;
// the temporary file is then removed and |to| is unchanged.
bool AtomicCopyFile(const std::string& from, const std::string& to, std::string* err);

#endif  // PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_
