// One file of a copy on POSIX files, as the folder walk and CopyFile hand it
// over: a target that holds the source's known content already left alone
// (by its stamps, or read), else the source copied over it atomically, and
// the observer told what landed.
#ifndef PLATFORM_PORTABLE_DISK_COPIER_H_
#define PLATFORM_PORTABLE_DISK_COPIER_H_

#include <string>
#include <string_view>

#include "platform/copy_reports.h"
#include "platform/file_system.h"

class DiskCopier {
 public:
  // |reports| hears of each file; it outlives the copier.
  explicit DiskCopier(CopyReports& reports) : reports_(reports) {}

  // From now on a copy that replaces a file keeps it under KeptName(|tag|,
  // its name) in the same folder (empty: nothing is kept).
  void SetKeepTag(std::string_view tag) { keep_tag_ = tag; }

  // Copies as CopyOpenFile and tells the observer, if any, of the file
  // |relative|, whose target holds |known| (null: nothing is known; see
  // CopyObserver::Known). The source is open as |in|, or, when |in| is -1,
  // is the regular file |name| in the open folder |from_dir|, opened only
  // when it must be read. With |stamping|, both lie where stamps can be
  // trusted (KeepsChangeTimes): the file's stamps are used and told. With
  // |fresh_target| the walk made the target's folder, so nothing stands at
  // the target to be found in place. Safe to call from several threads.
  bool Copy(int in, int from_dir, const std::string& name, const std::string& from,
            int dir, const std::string& to, const std::string& relative, bool stamping,
            const KnownContent* known, std::string* err, bool fresh_target = false);

 private:
  CopyReports& reports_;
  std::string keep_tag_;
};

#endif  // PLATFORM_PORTABLE_DISK_COPIER_H_
