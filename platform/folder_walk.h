// The walk of a folder copy, its rules written once for both layers: how
// deep it goes, a link back to a folder it is inside of, how often one folder
// is copied in a run, the names Windows cannot make, what a plan tells
// against what a copy does, and how each failure is told.
//
// Each layer brings the primitives (WalkLayer): listing a folder it holds,
// opening an entry as listed, making a child folder, copying one file,
// telling folders apart. Its handles and descriptors, and the checks that
// what it looked at is what it uses, stay its own, so that the plan and the
// install take the same decisions on either system.
#ifndef PLATFORM_FOLDER_WALK_H_
#define PLATFORM_FOLDER_WALK_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/copy_pool.h"
#include "platform/copy_reports.h"
#include "platform/file_system.h"

// A folder copy goes at most this many folders deep below its source: deeper
// than any delivery is built, and the walk's own stack must end.
inline constexpr int kMaxFolderDepth = 128;

// What a source folder's listing shows of one entry, before it is opened.
enum class ListedKind {
  kFile,     // a plain file
  kFolder,   // a plain folder
  kLink,     // a link, or an entry the listing does not type: resolved first
  kSpecial,  // a FIFO, socket or device: never opened
};

// One entry of a source folder's listing.
struct WalkEntry {
  std::string name;  // in the installer's bytes, for its path below the target
  // The name as the name rules read it, when that is not |name| (a layer
  // whose own names are wider than the installer's bytes).
  std::string ruled_name;
  ListedKind kind = ListedKind::kFile;
};

// What stands in a target folder under one source entry's name, for the
// journal (CopyObserver::WillWrite).
struct TargetLook {
  bool folder = false;          // the source entry is a folder, links resolved
  bool existed = false;         // something stands under the name in the target
  bool existed_folder = false;  // and it is a folder
};

// How a walk came to a source folder.
enum class Reached {
  kRoot,    // it is the folder copy's own source
  kListed,  // its parent listed it as a plain folder
  kLink,    // its parent listed a link that resolved to a folder
};

// What a folder copy's own source is, as its layer found it.
enum class RootSource {
  kUnopened,  // it cannot be looked at, or may not be read
  kFile,      // not a folder: a plan looks at it as the copy of one file
  kFolder,    // a folder, walked
};

// A source folder a layer holds open, with the target folder it fills (for a
// plan, where that would be). Each layer derives its own, with its handles.
struct HeldFolder {
  virtual ~HeldFolder() = default;
  // The same for two held folders exactly when they are one real folder;
  // empty when the layer could not tell.
  std::string id;
  // The walk made the target (for a plan: would make it): nothing stands in
  // it.
  bool target_made = false;
  // The source's entries, once listed.
  std::vector<WalkEntry> entries;
};

// How often each folder of a delivery was copied in one run, by its
// HeldFolder id (see kMaxCopiesOfAFolder).
class FolderCopies {
 public:
  // Counts one more copy of the folder |id|; false once that is more than
  // kMaxCopiesOfAFolder. Counted over the whole run, so that listing a
  // folder again cannot start the count afresh.
  bool CountAnother(const std::string& id) {
    return ++counts_[id] <= kMaxCopiesOfAFolder;
  }
  // Forgets every count: a new run begins.
  void Clear() { counts_.clear(); }

 private:
  std::map<std::string, unsigned> counts_;
};

// The primitives of one layer's walk. Calls come from the walking thread.
class WalkLayer {
 public:
  virtual ~WalkLayer() = default;
  // Lists the source of |folder| into its entries, in the order the walk
  // takes them. Returns false, with |err| set, when the listing failed; the
  // entries read before the failure are walked all the same.
  virtual bool List(HeldFolder& folder, std::string* err) = 0;
  // Looks, for the journal, at what stands in the target of |folder| under
  // each entry's name: |looks| gets one for each entry, in order.
  virtual void LookInTarget(HeldFolder& folder, std::vector<TargetLook>* looks) = 0;
  // Resolves the link |index| of |folder|: |is_folder| tells what it leads
  // to. Returns false, with |err| set and |failure| told, when it may not be
  // followed (outside the delivery, to nothing, to a special file).
  virtual bool Resolve(HeldFolder& folder, std::size_t index, bool* is_folder,
                       std::string* err, CopyFailure* failure) = 0;
  // Opens the folder |index| of |folder|, reached as |reached|, and makes
  // its target (for a plan, looks where it would be). |made| tells that a
  // target was made (would be, for a plan), even when the call then fails.
  // Returns null, with |err| set, when the folder cannot be walked.
  virtual std::unique_ptr<HeldFolder> Enter(HeldFolder& folder, std::size_t index,
                                            Reached reached, bool* made,
                                            std::string* err) = 0;
  // Looks at the file |index| of |folder| (|resolve|: a link, resolved) as
  // its copy would: |size| gets its size, |replaced| whether anything stands
  // at its target. Writes nothing. Returns false, with |err| set and
  // |failure| told, when its copy would fail.
  virtual bool PlanFile(HeldFolder& folder, std::size_t index, bool resolve,
                        std::uint64_t* size, bool* replaced, std::string* err,
                        CopyFailure* failure) = 0;
  // Queues in |pool| the copy of the file |index| of |folder| (|resolve|: a
  // link, resolved), |relative| its path below the copy's target. The layer
  // may hold the copy back, to hand several over at once, until Flush.
  virtual void CopyFile(HeldFolder& folder, std::size_t index, bool resolve,
                        const std::string& relative, CopyPool& pool) = 0;
  // Queues in |pool| the copies CopyFile held back in |folder|. Called
  // before the walk records anything else in |pool|, so that failures keep
  // the order of the walk.
  virtual void Flush(HeldFolder& folder, CopyPool& pool) {
    (void)folder;
    (void)pool;
  }
  // As PlanFile, for the copy's own source, which is no folder: a copy of one file.
  virtual bool PlanRootFile(std::uint64_t* size, bool* replaced, std::string* err,
                            CopyFailure* failure) = 0;
  // As Enter, for the copy's own source: a source that is no folder is refused.
  virtual std::unique_ptr<HeldFolder> OpenRoot(bool* made, std::string* err) = 0;
  // Runs between two entries (a window answers its messages there).
  virtual void BetweenEntries() {}
  // The source folder of |folder| (|index| npos) or its entry |index|, for
  // people.
  virtual std::string SourceShown(const HeldFolder& folder, std::size_t index) = 0;
  // The target folder of |folder|, for people.
  virtual std::string TargetShown(const HeldFolder& folder) = 0;
};

// One walk of a folder copy, or of its plan.
class FolderWalk {
 public:
  // Whether the walk copies, or only looks and tells the observer what a
  // copy would do.
  enum class Mode { kCopy, kPlan };

  // |layer| brings the primitives, |reports| tells the observer, |copies|
  // counts the run's copies of each folder; all outlive the walk.
  FolderWalk(Mode mode, WalkLayer& layer, CopyReports& reports, FolderCopies& copies)
      : mode_(mode), layer_(layer), reports_(reports), copies_(copies) {}

  // The one root step of every folder copy and its plan: walks the copy's
  // own source, found to be |source| (kUnopened: failing for |err| of
  // |kind|), through the layer's OpenRoot, or in kPlan looks at a source
  // that is not a folder as a file. Every failure is recorded in |pool|.
  void RunRoot(RootSource source, CopyPool& pool, std::string err = {},
               CopyFailure kind = CopyFailure::kOther);
  // Walks the copy's own source |root|, held with its target, queuing every
  // file's copy in |pool| (planning each at once in kPlan) and recording
  // failures there.
  void Run(HeldFolder& root, CopyPool& pool);
  // Records the failure |err| at |relative| (empty: the copy's own source
  // or target) in |pool|, and tells the observer of it when planning.
  void Fail(CopyPool& pool, const std::string& relative, std::string err,
            CopyFailure kind = CopyFailure::kOther);
  // Tells the observer what a plan found of the file |relative| (empty: the
  // copy's own source): with |copies|, a file of |size| bytes that lands
  // (|replaced|: where one stands); else the failure |err| of |kind|,
  // recorded in |pool|.
  void Planned(CopyPool& pool, const std::string& relative, bool copies,
               std::uint64_t size, bool replaced, std::string err, CopyFailure kind);

 private:
  // Walks |folder|, |relative| below the copy's target and |depth| folders
  // below its source.
  void Walk(HeldFolder& folder, const std::string& relative, int depth, CopyPool& pool);

  const Mode mode_;
  WalkLayer& layer_;
  CopyReports& reports_;
  FolderCopies& copies_;
  std::vector<std::string> enclosing_;  // ids of the folders the walk is inside of
};

#endif  // PLATFORM_FOLDER_WALK_H_
