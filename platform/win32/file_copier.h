// One file of a copy, as the folder walk and CopyFile hand it over: the
// source opened and checked, a target that holds it already left alone, else
// a copy under a temporary name renamed over the target; and, for a plan,
// the same look at both without writing.
#ifndef PLATFORM_WIN32_FILE_COPIER_H_
#define PLATFORM_WIN32_FILE_COPIER_H_

#include <optional>
#include <string>

#include "platform/copy_pool.h"
#include "platform/copy_reports.h"
#include "platform/file_system.h"
#include "platform/in_place_copy.h"
#include "platform/win32/file_stamps.h"
#include "platform/win32/path_guard.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/window_pump.h"
#include "platform/win32/windows_api.h"

// What a walk's listings showed of one file to copy: the source's attributes,
// times and look, the look of what stood at the target (when a plain file
// did), and whether every folder from the product folder down to the
// target's lets only administrators change it (see file_stamps.h).
struct ListedFile {
  FILE_BASIC_INFO source_basic = {};
  FileLook source;
  std::optional<FileLook> target;
  bool folders_only_administrators = false;
  bool fresh_target = false;  // the walk made the target's folder: nothing stands there
};

class FileCopier {
 public:
  // |guard| checks every source, |pump| runs between files and chunks,
  // |reports| hears of each file, and |access| answers whether only
  // administrators can change a file; all four outlive the copier.
  FileCopier(PathGuard& guard, WindowPump& pump, CopyReports& reports,
             AccessProbe& access);

  // Copies |from| to |to| through a temporary file beside |to|. |resolve|
  // asks for the source's resolved place to be checked too, which a walk
  // leaves out for files that are no link inside a folder it checked.
  // |from_folder|, when not null, is |from|'s folder held open, whose
  // listing showed a plain file there: the source is opened as itself by its
  // name in that folder (|resolve| must then be false).
  // |relative| names the file for the copy observer. |listed|, when given,
  // holds what the walk's listings showed of |from| and |to|: the source's
  // attributes and times then need no query of their own, and a file whose
  // source and target look as the observer's stamps say, where only
  // administrators can change it and its folders, is left as it is unread.
  // |folder|, when not null, is |to|'s folder held open
  // (OpenFolderToFill): the copy is made and renamed there, and |listed|
  // needs it. Safe to call from several threads at once.
  bool Copy(const std::wstring& from, HANDLE from_folder, const std::wstring& to,
            bool resolve, const std::string& relative, const ListedFile* listed,
            HANDLE folder, std::string* err);
  // Looks at |from| and |to| as Copy would, writing nothing: |size| gets the
  // source's size, |replaced| whether anything stands at |to|. Returns false,
  // with |err| set and |failure| told, when the copy would fail.
  bool Plan(const std::wstring& from, const std::wstring& to, bool resolve,
            std::uint64_t* size, bool* replaced, std::string* err, CopyFailure* failure);

  // From now on a copy that replaces a file keeps it under
  // KeptName(|tag|, its name) in the same folder (empty: nothing is kept).
  void SetKeepTag(std::string tag) { keep_tag_ = std::move(tag); }

 private:
  class Steps;
  // Copies the open |in| (named |from|) to |to| as Copy does once nothing
  // is found in place: the copy's own attributes and times from |listed|
  // when given; with |must_hold|, what lands must hold it. |landed| tells
  // what was written.
  bool CopyOpen(HANDLE in, const std::wstring& from, const std::wstring& to,
                const ListedFile* listed, HANDLE folder, const KnownContent* must_hold,
                LandedFile* landed, std::string* err);
  // Opens the source of a copy for reading, as Copy takes |from_folder| and
  // |resolve|: invalid, with |err| set, when it may not be read or is no
  // plain file; |failure| (when given) then tells why.
  ScopedHandle OpenSource(const std::wstring& from, HANDLE from_folder, bool resolve,
                          std::string* err, CopyFailure* failure = nullptr);
  // Whether the file at |to|, not followed if a link, holds the same bytes
  // as the open |in|, both of |known|'s size, and those hash to |known|'s.
  // Leaves |in| at its start again.
  bool TargetHoldsSource(HANDLE in, const std::wstring& to, const KnownContent& known);
  // Whether |listed| and |known| let the target |to| in the open |folder|
  // stay unread: the stamps match and only administrators can change it.
  bool UnchangedAsStamped(const ListedFile* listed, const KnownContent& known,
                          HANDLE folder, const std::wstring& to);
  // Runs the pump when it is due.
  void Pump() { pump_.WhenDue(); }

  PathGuard& guard_;
  WindowPump& pump_;
  CopyReports& reports_;
  AccessProbe& access_;
  std::string keep_tag_;
};

#endif  // PLATFORM_WIN32_FILE_COPIER_H_
