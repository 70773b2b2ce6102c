// The Windows primitives of a folder copy's walk (see platform/folder_walk.h):
// each folder below the target made (or, for a plan, looked for) and held
// open while it fills, together with its source, each folder listed once with
// its files' ids, sizes and times, and each file handed to the copier.
#ifndef PLATFORM_WIN32_WIN32_WALK_H_
#define PLATFORM_WIN32_WIN32_WALK_H_

#include <memory>
#include <string>

#include "platform/copy_pool.h"
#include "platform/copy_reports.h"
#include "platform/folder_walk.h"
#include "platform/win32/file_copier.h"
#include "platform/win32/path_guard.h"
#include "platform/win32/window_pump.h"

class Win32Walk : public WalkLayer {
 public:
  // |guard| and |probe| check where the walk goes, |copier| takes each file,
  // |reports| hears of each folder, and |pump| runs between entries; all
  // outlive the walk, and |copier| the pool's copies too. |access| tells
  // which target folders let only administrators change them.
  Win32Walk(FolderWalk::Mode mode, PathGuard& guard, PathProbe& probe, FileCopier& copier,
            CopyReports& reports, WindowPump& pump, AccessProbe& access);
  ~Win32Walk() override;

  // Opens the copy's own source |from| as every source folder is held (links
  // followed, inside the read root, on a disk) and sets it with its target
  // |to|, for FolderWalk::RunRoot. Returns what the source is; for
  // kUnopened, with |err| and |failure| told.
  RootSource SetRoot(std::wstring from, std::wstring to, std::string* err,
                     CopyFailure* failure);
  // Tells that every folder from the product folder down to the copy's own
  // target lets only administrators change it.
  void SetRootOnlyAdministrators(bool only) { root_only_administrators_ = only; }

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
  void BetweenEntries() override { pump_.WhenDue(); }
  std::string SourceShown(const HeldFolder& folder, std::size_t index) override;
  std::string TargetShown(const HeldFolder& folder) override;

 private:
  struct Folder;
  // Opens the source of |folder|, reached as |reached|, and sets where the
  // names below it are taken from and, but for the copy's own source, its id
  // (|parent_id|: the id of the folder that listed it). Returns false, with
  // |err| set and |failure| (when given) told, when it may not be walked.
  bool OpenSource(Folder& folder, Reached reached, const std::string& parent_id,
                  std::string* err, CopyFailure* failure = nullptr);

  const FolderWalk::Mode mode_;
  PathGuard& guard_;
  PathProbe& probe_;
  FileCopier& copier_;
  CopyReports& reports_;
  WindowPump& pump_;
  AccessProbe& access_;
  // The copy's own source, held open as SetRoot found it, with its target.
  std::unique_ptr<Folder> root_;
  bool root_is_folder_ = false;
  bool root_only_administrators_ = false;
};

#endif  // PLATFORM_WIN32_WIN32_WALK_H_
