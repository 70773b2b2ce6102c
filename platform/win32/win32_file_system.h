// The file-system port on Win32 calls, with UTF-16 paths converted from the
// system's ANSI code page.
#ifndef PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_
#define PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/copy_reports.h"
#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/win32/file_copier.h"
#include "platform/win32/file_stamps.h"
#include "platform/win32/path_guard.h"
#include "platform/win32/read_root_files.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/window_pump.h"

class Win32FileSystem : public FileSystem {
 public:
  // To be made on the thread that runs the window. |access| tells which
  // files and folders only administrators can change (see file_stamps.h).
  explicit Win32FileSystem(AccessProbe& access = SystemAccess());

  // |pump| runs between files and between chunks of a large file, so that a
  // window keeps answering during a long copy.
  void SetPump(std::function<void()> pump) { pump_.Set(std::move(pump)); }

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
  // The owner a new file in the write root is given, asked of the file
  // system once per write root.
  std::string OwnAccount() override;
  bool IdentifyFolder(std::string_view path, FolderIdentity* identity,
                      std::string* err) override;
  // NTFS and FAT compare names without regard to case.
  bool FoldsCase() const override { return true; }
  bool RemoveFile(std::string_view path, std::string* err) override;
  bool RemoveFolder(std::string_view path, std::string* err) override;
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override;
  std::string MediaOf(std::string_view path, unsigned* copy_workers) override;
  bool ReadFileStart(std::string_view path, std::size_t max, std::string* bytes,
                     std::string* err) override;

  std::string ScratchToken() override;
  void SetKeepTag(std::string_view tag) override { copier_.SetKeepTag(std::string(tag)); }
  bool RenameFile(std::string_view from, std::string_view to, std::string* err) override;
  void ClearScratch(std::string_view folder, std::string_view token) override;

  // Runs the pump when it is due.
  void Pump() { pump_.WhenDue(); }

 private:
  // Inspect, with |access| asked besides reading; |held| (may be null) keeps
  // the file looked at open, sharing only reading.
  bool InspectHeld(std::string_view path, std::uint64_t expected_size, DWORD access,
                   FileFacts* facts, std::string* err, ScopedHandle* held);

  WindowPump pump_;
  AccessProbe& access_;
  Win32PathProbe probe_;
  PathGuard guard_{probe_};
  ReadRootFiles read_root_files_;
  // How often each source folder was copied since SetBounds.
  FolderCopies copies_of_;
  std::mutex own_account_mutex_;  // guards the next two
  std::wstring write_root_;
  std::string own_account_;  // empty: not known yet
  CopyReports reports_;      // the copy observer, told one thing at a time
  FileCopier copier_{guard_, pump_, reports_, access_};
};

#endif  // PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_
