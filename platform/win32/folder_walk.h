// The walk of a folder copy: each folder below the target made (or, for a
// plan, noted where it would be) and held open while it fills, each file
// handed to the copier, and what the walk may not follow left out.
#ifndef PLATFORM_WIN32_FOLDER_WALK_H_
#define PLATFORM_WIN32_FOLDER_WALK_H_

#include <map>
#include <string>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/win32/copy_reports.h"
#include "platform/win32/file_copier.h"
#include "platform/win32/path_guard.h"
#include "platform/win32/window_pump.h"

class FolderWalk {
 public:
  // Whether the walk copies, or only looks and tells the observer what a
  // copy would do.
  enum class Mode { kCopy, kPlan };

  // |guard| and |probe| check where the walk goes, |copier| takes each file,
  // |reports| hears of each folder, and |pump| runs between entries; all
  // outlive the walk, and |copier| the pool's copies too. |copies_of| counts
  // how often each source folder was copied in the run, by its final path
  // in capitals (see kMaxCopiesOfAFolder). |access| tells which target
  // folders let only administrators change them.
  FolderWalk(Mode mode, PathGuard& guard, PathProbe& probe, FileCopier& copier,
             CopyReports& reports, WindowPump& pump,
             std::map<std::wstring, unsigned>& copies_of, AccessProbe& access);

  // Walks the folder |from| into the folder |to|, queuing every file's copy
  // in |pool| (planning each at once in kPlan) and recording failures there.
  // |only_administrators| tells that every folder from the product folder
  // down to |to| lets only administrators change it.
  void Run(const std::wstring& from, const std::wstring& to, CopyPool& pool,
           bool only_administrators = false);

 private:
  // How the walk came to the source folder |from|.
  enum class Reached {
    kRoot,    // it is the folder copy's own source
    kListed,  // its parent listed it as a plain folder
    kLink,    // its parent listed a link to a folder, checked to lie inside
  };
  // Creates the folders below |to| and queues every file's copy in |pool|.
  // |relative| names |to| below the folder copy's target; |parent| is the
  // held target folder |to| lies in (null for the copy's own target, which
  // is reached by its path); |enclosing| holds the final paths of the source
  // folders the walk is inside of; |only_administrators| tells that every
  // folder from the product folder down to |to|'s parent (or, for the copy's
  // own target, to |to|) lets only administrators change it.
  void Walk(const std::wstring& from, const std::wstring& to, const std::string& relative,
            int depth, Reached reached, HANDLE parent, CopyPool& pool,
            std::vector<std::wstring>& enclosing, bool only_administrators);
  // Records the failure |err| at |relative| in |pool|, and tells the
  // observer of it when planning.
  void Fail(CopyPool& pool, const std::string& relative, std::string err,
            CopyFailure kind = CopyFailure::kOther);

  const Mode mode_;
  PathGuard& guard_;
  PathProbe& probe_;
  FileCopier& copier_;
  CopyReports& reports_;
  WindowPump& pump_;
  std::map<std::wstring, unsigned>& copies_of_;
  AccessProbe& access_;
};

#endif  // PLATFORM_WIN32_FOLDER_WALK_H_
