// The file-system port on POSIX files.
#ifndef PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_
#define PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/copy_pool.h"
#include "platform/file_system.h"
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
  ~DiskFileSystem() override;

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
  void SetKeepTag(std::string_view tag) override { keep_tag_ = tag; }
  bool RenameFile(std::string_view from, std::string_view to, std::string* err) override;
  void ClearScratch(std::string_view folder, std::string_view token) override;

 private:
  using SharedFd = std::shared_ptr<const ScopedFd>;
  // Opens |path| to read from: inside the read root, when bounded.
  ScopedFd OpenSource(const std::string& path, bool* is_folder, std::string* err);
  // Opens the folder |folder| to write into: below the write root and
  // through no link, when bounded.
  ScopedFd OpenTarget(const std::string& folder, std::string* err);
  // Copies the open folder |from| into the open folder |to|, queueing each
  // file's copy in |pool| once the folder it goes to is there.
  // |relative| names |to| below the folder copy's target, for the observer;
  // |to_made| tells that the walk made |to| itself (nothing stood in it);
  // |enclosing| holds the source folders the walk is inside of.
  void CopyTree(const SharedFd& from, const std::string& from_path, const SharedFd& to,
                const std::string& to_path, const std::string& relative, bool to_made,
                std::set<std::pair<dev_t, ino_t>>& enclosing, CopyPool& pool);
  // Tells the observer what the walk is about to write in the open target
  // folder |to| (-1 or |to_made|: nothing stands in it): the source
  // |entries| (name and listed type) of the open source folder |from|.
  // Returns what the observer answers.
  bool TellWillWrite(const std::string& relative, int from, int to, bool to_made,
                     const std::vector<std::pair<std::string, unsigned char>>& entries);
  // Copies as CopyOpenFile and tells the observer, if any, of the file
  // |relative|, whose target holds |known| (null: nothing is known; see
  // CopyObserver::Known). The source is open as |in|, or, when |in| is -1,
  // is the regular file |name| in the open folder |from_dir|, opened only
  // when it must be read. With |stamping|, both lie where stamps can be
  // trusted (KeepsChangeTimes): the file's stamps are used and told. With
  // |fresh_target| the walk made the target's folder, so nothing stands at
  // the target to be found in place.
  bool CopyAndReport(int in, int from_dir, const std::string& name,
                     const std::string& from, int dir, const std::string& to,
                     const std::string& relative, bool stamping,
                     const KnownContent* known, std::string* err,
                     bool fresh_target = false);
  void ReportFolder(const std::string& relative);
  // Records the failure |err| at |relative| in |pool|, and tells the
  // observer of it while planning.
  void Fail(CopyPool& pool, const std::string& relative, std::string err,
            CopyFailure kind = CopyFailure::kOther);
  // Plans the copy of the open |in| (named |from|) to |to| in the open
  // folder |dir| (-1: not there yet).
  void PlanFile(int in, const std::string& from, int dir, const std::string& to,
                const std::string& relative, CopyPool& pool);
  // Inspect on |name| in the open folder |dir|; |held| (may be null) keeps
  // the file looked at open, by its O_PATH descriptor.
  bool InspectAt(int dir, const std::string& name, const std::string& native,
                 std::uint64_t expected_size, FileFacts* facts, std::string* err,
                 ScopedFd* held);

  unsigned workers_;
  CopyObserver* observer_ = nullptr;
  std::mutex observer_mutex_;  // observer calls come one at a time
  bool bounded_ = false;
  bool planning_ = false;  // within PlanCopy: the walk writes nothing
  // How often each source folder was copied since SetBounds, by device and
  // inode (see kMaxCopiesOfAFolder).
  std::map<std::pair<dev_t, ino_t>, unsigned> copies_of_;
  std::string read_root_;  // without links
  std::string write_root_;
  std::string keep_tag_;  // SetKeepTag
  // A folder of this run's own in each folder that RemoveFileIfUnchanged
  // removed from, by that folder's device and inode.
  struct Aside {
    ScopedFd folder;  // the folder removed from
    ScopedFd aside;   // the run's own folder in it
    std::string name;
  };
  std::map<std::pair<dev_t, ino_t>, Aside> asides_;
  // The run's own folder in the open folder |dir|, made when missing.
  int AsideIn(int dir, std::string* err);
  // Puts back what the run whose token is |token| set aside in the open
  // folder |dir|, and removes the folders it left.
  static void PutBackAsides(int dir, std::string_view token);
  // Removes the run's own folder in the folder |key|, if there is one.
  void DropAside(std::pair<dev_t, ino_t> key);
};

// Copies the regular file open as |in| (named |from| in messages) to |to| in
// the open folder |dir|, so that |to| is only ever its old or its complete
// new content (see AtomicFile). The copy keeps the times and the permission
// bits less the umask; never a set-id bit. Returns false, with |err| set, on
// failure; |to| is then unchanged. With |sha256|, gives the digest of what
// was written and |size| its length; |replaced| tells whether a file stood
// at |to| before. With |must_hold| (and |sha256|), what was written must
// have that size and SHA-256, or the copy fails. |stamps| gets the stamps of
// the source as it was before it was read and of the copy once in place.
// With |keep_as|, a file it replaces is kept under that name (see
// AtomicFile::KeepReplacedAs).
bool CopyOpenFile(int in, const std::string& from, int dir, const std::string& to,
                  std::string* err, std::string* sha256 = nullptr,
                  std::uint64_t* size = nullptr, bool* replaced = nullptr,
                  const KnownContent* must_hold = nullptr, std::string* stamps = nullptr,
                  const std::string& keep_as = std::string());
// The stamps (CopyObserver::FileCopied) of a source and a target as they
// look now: empty unless both are regular files.
std::string StampsOf(const struct stat& source, const struct stat& target);
// The same between two paths, following links.
bool AtomicCopyFile(const std::string& from, const std::string& to, std::string* err);

#endif  // PLATFORM_PORTABLE_DISK_FILE_SYSTEM_H_
