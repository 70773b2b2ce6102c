// A file system that reads the real one and keeps every write to itself: the
// install runs against it unchanged, and what it would make becomes the
// delivery check's plan. Copies are planned by the real layer's own walk
// (FileSystem::PlanCopy), so a plan takes the decisions the install takes.
// Nothing is ever written, created or removed on the real file system.
#ifndef CHECK_PLANNING_FILE_SYSTEM_H_
#define CHECK_PLANNING_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// One file the install would copy.
struct PlannedCopy {
  std::string from;  // the source, as the install named it
  std::string to;    // the destination
  std::uint64_t size = 0;
  CopyOutcome outcome = CopyOutcome::kCreated;
};

// Something a copy would not copy, at the source |from|.
struct PlannedProblem {
  std::string from;
  std::string why;
  bool fails = true;  // false: passed over, the copy still succeeds
  CopyFailure kind = CopyFailure::kOther;
};

class PlanningFileSystem : public FileSystem {
 public:
  explicit PlanningFileSystem(FileSystem& real) : real_(real) {}

  // Makes |path| a folder (or, with |file|, a file) as though it had been
  // there all along; not part of the plan.
  void Assume(std::string_view path, bool file);

  // Serves |text| as the file |path| to OpenTextFile and ReadFileStart.
  void Substitute(std::string_view path, std::string text);

  const std::vector<PlannedCopy>& copies() const { return copies_; }
  // The files and folders the run would remove, in run order.
  const std::vector<std::string>& removed() const { return removed_; }
  const std::vector<PlannedProblem>& problems() const { return problems_; }

  void SetBounds(std::string_view read_root, std::string_view write_root) override;
  FileKind KindOf(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  bool FolderExists(std::string_view path) override;
  bool CreateFolder(std::string_view path, std::string* err) override;
  bool CopyFile(std::string_view from, std::string_view to, std::string* err) override;
  bool CopyFolder(std::string_view from, std::string_view to, std::string* err) override;
  bool PlanCopy(std::string_view from, std::string_view to, std::string* err) override {
    return real_.PlanCopy(from, to, err);
  }
  void SetCopyObserver(CopyObserver* observer) override { observer_ = observer; }
  bool ListFolder(std::string_view path, std::vector<FolderEntry>* entries,
                  std::string* err) override {
    return real_.ListFolder(path, entries, err);
  }
  bool Inspect(std::string_view path, std::uint64_t expected_size, FileFacts* facts,
               std::string* err) override;
  bool RemoveFileIfUnchanged(std::string_view path, const FileFacts& expected,
                             FileFacts* facts, std::string* err) override;
  // A name for the account the install runs as. The real layer is not
  // asked: on Windows it finds out by making a file where the install would.
  std::string OwnAccount() override { return "(the installing account)"; }
  bool IdentifyFolder(std::string_view path, FolderIdentity* identity,
                      std::string* err) override;
  bool FoldsCase() const override { return real_.FoldsCase(); }
  bool RemoveFile(std::string_view path, std::string* err) override;
  bool RenameFile(std::string_view from, std::string_view to, std::string* err) override;
  bool RemoveFolder(std::string_view path, std::string* err) override;
  std::unique_ptr<TextStream> OpenTextFile(std::string_view path,
                                           std::string* err) override;
  std::string MediaOf(std::string_view path, unsigned* copy_workers) override {
    return real_.MediaOf(path, copy_workers);
  }
  bool ReadFileStart(std::string_view path, std::size_t max, std::string* bytes,
                     std::string* err) override;

 private:
  class Forward;
  // What the run made or removed at a path.
  struct Entry {
    FileKind kind = FileKind::kMissing;  // kMissing: removed by the run
    std::uint64_t size = 0;
    bool assumed = false;
  };
  // The key under which |path| is kept: one separator, none at the end, and
  // folded where the real file system folds case.
  std::string Key(std::string_view path) const;
  // What lies at |path|: the run's own entry, else the real file system's.
  FileKind Lookup(std::string_view path);
  // Whether the run may write at |path|, as the real layer would allow it:
  // below the write root, in a folder that is there. Sets |err| when not.
  bool MayWrite(std::string_view path, std::string* err);
  // Plans one copy through the real layer's walk.
  bool Plan(std::string_view from, std::string_view to, std::string* err);

  FileSystem& real_;
  CopyObserver* observer_ = nullptr;
  std::string write_root_;
  bool bounded_ = false;
  std::map<std::string, Entry> entries_;  // by Key
  std::vector<PlannedCopy> copies_;
  std::vector<std::string> removed_;
  std::vector<PlannedProblem> problems_;
  std::map<std::string, std::string> substitutes_;  // by Key
  // Folders below the write root that MayWrite found to be folders.
  std::set<std::string> checked_;
};

#endif  // CHECK_PLANNING_FILE_SYSTEM_H_
