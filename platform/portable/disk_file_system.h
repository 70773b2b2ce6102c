// The file-system port on POSIX files.
#ifndef PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_
#define PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/copy_reports.h"
#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/portable/disk_copier.h"
#include "platform/portable/file_removal.h"
#include "platform/portable/scoped_fd.h"

// Maps an installer path to a POSIX one: "\" and "/" both separate, and a run
// of separators reads as one.
std::string NativePath(std::string_view path);

class DiskFileSystem : public FileSystem {
 public:
  // Folder copies use |copy_workers| threads besides the caller's (none:
  // every file is copied on the caller's thread, in listing order).
  explicit DiskFileSystem(unsigned copy_workers = CopyPool::DefaultWorkers())
      : workers_(copy_workers) {}
  // Removes the folders RemoveFileIfUnchanged set files aside in.
  ~DiskFileSystem() override = default;

  void SetBounds(std::string_view read_root, std::string_view write_root) override;
  FileKind KindOf(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  bool FolderExists(std::string_view path) override;
  bool CreateFolder(std::string_view path, std::string* err) override;
  bool CopyFile(std::string_view from, std::string_view to, std::string* err) override;
  bool CopyFolder(std::string_view from, std::string_view to, std::string* err) override;
  bool PlanCopy(std::string_view from, std::string_view to, std::string* err) override;
  void SetCopyObserver(CopyObserver* observer) override { reports_.Set(observer); }
  bool ListFolder(std::string_view path, std::vector<FolderEntry>* entries,
                  std::string* err) override;
  bool Inspect(std::string_view path, std::uint64_t expected_size, FileFacts* facts,
               std::string* err) override;
  bool RemoveFileIfUnchanged(std::string_view path, const FileFacts& expected,
                             FileFacts* facts, std::string* err) override;
  std::string OwnAccount() override;
  bool IdentifyFolder(std::string_view path, FolderIdentity* identity,
                      std::string* err) override;
  bool FoldsCase() const override { return false; }
  bool RemoveFile(std::string_view path, std::string* err) override;
  bool RemoveFolder(std::string_view path, std::string* err) override;
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override;
  std::string MediaOf(std::string_view path, unsigned* copy_workers) override;
  bool ReadFileStart(std::string_view path, std::size_t max, std::string* bytes,
                     std::string* err) override;
  std::string ScratchToken() override;
  void SetKeepTag(std::string_view tag) override { copier_.SetKeepTag(tag); }
  bool RenameFile(std::string_view from, std::string_view to, std::string* err) override;
  void ClearScratch(std::string_view folder, std::string_view token) override;

 private:
  // Opens |path| to read from: inside the read root, when bounded.
  ScopedFd OpenSource(const std::string& path, bool* is_folder, std::string* err);
  // Opens the folder |folder| to write into: below the write root and
  // through no link, when bounded.
  ScopedFd OpenTarget(const std::string& folder, std::string* err);
  // The read root links must resolve inside of; empty when unbounded.
  std::string ReadBound() const { return bounded_ ? read_root_ : std::string(); }

  unsigned workers_;
  CopyReports reports_;  // the copy observer, told one thing at a time
  DiskCopier copier_{reports_};
  bool bounded_ = false;
  // How often each source folder was copied since SetBounds.
  FolderCopies copies_of_;
  std::string read_root_;  // without links
  std::string write_root_;
  FileRemoval removal_;
};

#endif  // PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_
