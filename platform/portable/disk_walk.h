// The POSIX primitives of a folder copy's walk (see platform/folder_walk.h):
// every folder held by its descriptor, each name below it opened from there
// without following a link unless the listing showed one, and each link
// resolved on its open descriptor, where it must lie inside the delivery.
#ifndef PLATFORM_PORTABLE_DISK_WALK_H_
#define PLATFORM_PORTABLE_DISK_WALK_H_

#include <cstdint>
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

  // The copy's own source, open as |from| (named |from_path|), with its
  // target open as |to| (invalid for a plan whose target is not there yet)
  // named |to_path|; |made|: nothing stood in the target. Returns null,
  // with |err| set, when the source cannot be looked at.
  std::unique_ptr<HeldFolder> Root(ScopedFd from, const std::string& from_path,
                                   ScopedFd to, const std::string& to_path, bool made,
                                   std::string* err);
  // Looks, as a plan, at the regular file open as |in| (named |from|) and at
  // its target |to| in the open folder |dir| (-1: not there yet); as
  // WalkLayer::PlanFile.
  static bool PlanOpenFile(int in, const std::string& from, int dir,
                           const std::string& to, std::uint64_t* size, bool* replaced,
                           std::string* err, CopyFailure* failure);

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
  // Makes |folder| for the open source |from| and target |to|, its id from
  // the source; null, with |err| set, when the source cannot be looked at.
  static std::unique_ptr<Folder> Hold(ScopedFd from, const std::string& from_path,
                                      ScopedFd to, const std::string& to_path, bool made,
                                      std::string* err);

  const FolderWalk::Mode mode_;
  DiskCopier& copier_;
  CopyReports& reports_;
  const std::string read_root_;
};

#endif  // PLATFORM_PORTABLE_DISK_WALK_H_
