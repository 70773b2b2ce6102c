// The file-system port on Win32 calls, with UTF-16 paths converted from the
// system's ANSI code page.
#ifndef PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_
#define PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/file_system.h"
#include "platform/light_lock.h"
#include "platform/sha256.h"
#include "platform/win32/path_guard.h"
#include "platform/win32/read_root_files.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/window_pump.h"

class Win32FileSystem : public FileSystem {
 public:
  // To be made on the thread that runs the window.
  Win32FileSystem();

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
  void SetCopyObserver(CopyObserver* observer) override { observer_ = observer; }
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

  // Runs the pump when it is due.
  void Pump() { pump_.WhenDue(); }

 private:
  // Inspect, with |access| asked besides reading; |held| (may be null) keeps
  // the file looked at open, sharing only reading.
  bool InspectHeld(std::string_view path, std::uint64_t expected_size, DWORD access,
                   FileFacts* facts, std::string* err, ScopedHandle* held);

  // Reads |size| bytes of the open |file| from where it stands and sets
  // |sha256| to their digest. Returns false, with |err| set, when it cannot.
  bool HashRead(HANDLE file, std::uint64_t size, const std::wstring& path,
                std::string* sha256, std::string* err);
  // Whether the open |file| is a plain file that holds |known|, read from its
  // start; its size is asked first, so that a file of another size is never
  // read. Leaves |file| at its start again.
  bool Holds(HANDLE file, const KnownContent& known, const std::wstring& path);
  // Whether the file at |to|, not followed if a link, holds the same bytes
  // as the open |in|, both of |known|'s size, and those are |known|'s
  // (hashed here unless |known| asks the source to match, which was
  // checked before). Leaves |in| at its start again.
  bool TargetHoldsSource(HANDLE in, const std::wstring& to, const KnownContent& known);

  // Copies |from| to |to| through a temporary file beside |to|. |resolve|
  // asks for the source's resolved place to be checked too, which a walk
  // leaves out for files that are no link inside a folder it checked.
  // |relative| names the file for the copy observer. |listed|, when given,
  // holds the attributes and times the folder listing showed for |from|,
  // which then need no query of their own. |folder|, when not null, is |to|'s
  // folder held open (OpenFolderToFill): the copy is made and renamed there.
  bool CopyOneFile(const std::wstring& from, const std::wstring& to, bool resolve,
                   const std::string& relative, const FILE_BASIC_INFO* listed,
                   HANDLE folder, std::string* err);
  // Opens the source of a copy for reading, as CopyOneFile takes |resolve|:
  // invalid, with |err| set, when it may not be read or is no plain file.
  ScopedHandle OpenCopySource(const std::wstring& from, bool resolve, std::string* err);
  // Plans the copy of |from| to |to| as CopyOneFile would make it.
  void PlanOneFile(const std::wstring& from, const std::wstring& to, bool resolve,
                   const std::string& relative, CopyPool& pool);
  // Records the failure |err| at |relative| in |pool|, and tells the
  // observer of it while planning.
  void Fail(CopyPool& pool, const std::string& relative, std::string err);
  // Makes a new file with |attributes| under a temporary name in the folder
  // |path|, or in the open |folder| when not null, open for writing;
  // INVALID_HANDLE_VALUE, the error in GetLastError, when it cannot.
  HANDLE CreateTemporary(const std::wstring& path, HANDLE folder, DWORD attributes);
  // How a folder copy came to the source folder |from|.
  enum class Reached {
    kRoot,    // it is the folder copy's own source
    kListed,  // its parent listed it as a plain folder
    kLink,    // its parent listed a link to a folder, checked to lie inside
  };
  // A folder being filled and the folder it is filled from, held open
  // together until the last copy between them is done.
  struct HeldFolders {
    ScopedHandle target, source;
  };
  // Creates the folders below |to| and queues every file's copy in |pool|.
  // |relative| names |to| below the folder copy's target; |enclosing| holds
  // the final paths of the source folders the walk is inside of.
  void CopyTree(const std::wstring& from, const std::wstring& to,
                const std::string& relative, int depth, Reached reached, CopyPool& pool,
                std::vector<std::wstring>& enclosing);
  void ReportFolder(const std::string& relative);
  WindowPump pump_;
  Win32PathProbe probe_;
  PathGuard guard_{probe_};
  ReadRootFiles read_root_files_;
  std::mutex own_account_mutex_;  // guards the next two
  std::wstring write_root_;
  std::string own_account_;  // empty: not known yet
  CopyObserver* observer_ = nullptr;
  bool planning_ = false;      // within PlanCopy: the walk writes nothing
  LightMutex observer_mutex_;  // observer calls come one at a time
};

#endif  // PLATFORM_WIN32_WIN32_FILE_SYSTEM_H_
