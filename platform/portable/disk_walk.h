// The POSIX primitives of a folder copy's walk (see platform/folder_walk.h):
// every folder held by its descriptor, each name below it opened from there
// without following a link unless the listing showed one, and each link
// resolved on its open descriptor, where it must lie inside the delivery.
#ifndef PLATFORM_PORTABLE_DISK_WALK_H_
#define PLATFORM_PORTABLE_DISK_WALK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/copy_pool.h"
#include "platform/copy_reports.h"
#include "platform/folder_walk.h"
#include "platform/portable/disk_copier.h"
#include "platform/portable/scoped_fd.h"

class DiskWalk : public WalkLayer {
 public:
  // |copier| takes each file and |reports| hears of each; both outlive the
  // walk, and |copier| the pool's copies too. Links must resolve inside
  // |read_root| (a path without links; empty: anywhere).
  DiskWalk(FolderWalk::Mode mode, DiskCopier& copier, CopyReports& reports,
           std::string read_root)
      : mode_(mode),
        copier_(copier),
        reports_(reports),
        read_root_(std::move(read_root)) {}

  // Opens the folder |path| that a copy writes into, as the write bounds
  // allow, or returns an invalid descriptor with |err| set.
  using TargetOpener = std::function<ScopedFd(const std::string& path, std::string* err)>;

  // Opens the copy's own source |from| as every source is opened (links
  // resolved, inside the read root) and sets it with its target |to|, whose
  // folder a copy opens through |open_target|; for FolderWalk::RunRoot.
  // Returns what the source is; for kUnopened, with |err| and |failure| told.
  RootSource SetRoot(const std::string& from, const std::string& to,
                     TargetOpener open_target, std::string* err, CopyFailure* failure);
  // Whether the copy's own source lies on an optical disc.
  bool OnOpticalDisc() const;

  bool PlanRootFile(std::uint64_t* size, bool* replaced, std::string* err,
                    CopyFailure* failure) override;
  std::unique_ptr<HeldFolder> OpenRoot(bool* made, std::string* err) override;

  bool List(HeldFolder& folder, std::string* err) override;
  void LookInTarget(HeldFolder& folder, std::vector<TargetLook>* looks) override;
  bool Resolve(HeldFolder& folder, std::size_t index, bool* is_folder, std::string* err,
               CopyFailure* failure) override;
  std::unique_ptr<HeldFolder> Enter(HeldFolder& folder, std::size_t index,
                                    Reached reached, bool* made,
                                    std::string* err) override;
  bool PlanFile(HeldFolder& folder, std::size_t index, bool resolve, std::uint64_t* size,
                bool* replaced, std::string* err, CopyFailure* failure) override;
  void CopyFile(HeldFolder& folder, std::size_t index, bool resolve,
                const std::string& relative, CopyPool& pool) override;
  void Flush(HeldFolder& folder, CopyPool& pool) override;
  std::string SourceShown(const HeldFolder& folder, std::size_t index) override;
  std::string TargetShown(const HeldFolder& folder) override;

 private:
  struct Folder;
  // Looks, as a plan, at the regular file open as |in| (named |from|) and at
  // its target |to| in the open folder |dir| (-1: not there yet); as
  // WalkLayer::PlanFile.
  static bool PlanOpenFile(int in, const std::string& from, int dir,
                           const std::string& to, std::uint64_t* size, bool* replaced,
                           std::string* err, CopyFailure* failure);
  // Makes |folder| for the open source |from| and target |to|, its id from
  // the source; null, with |err| set, when the source cannot be looked at.
  static std::unique_ptr<Folder> Hold(ScopedFd from, const std::string& from_path,
                                      ScopedFd to, const std::string& to_path, bool made,
                                      std::string* err);

  const FolderWalk::Mode mode_;
  DiskCopier& copier_;
  CopyReports& reports_;
  const std::string read_root_;
  // The copy's own source and target, as SetRoot gives them.
  struct RootSet {
    ScopedFd from;
    std::string from_path, to_path;
    bool is_folder = false;
    TargetOpener open_target;
  } root_;
};

#endif  // PLATFORM_PORTABLE_DISK_WALK_H_
