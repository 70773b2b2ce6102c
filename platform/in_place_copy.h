// The copy of one file whose target an earlier install may have written, its
// rule written once for both layers: a target that holds the known content,
// with a source that holds it too, is left in place (taken on the stamps
// alone where they still match), a source that must hold the known content
// and does not fails as its copy lands, and anything else is copied. Each
// layer brings the looks and the copy on its own handles (InPlaceSteps).
#ifndef PLATFORM_IN_PLACE_COPY_H_
#define PLATFORM_IN_PLACE_COPY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/copy_reports.h"
#include "platform/file_system.h"

// What one copy wrote.
struct LandedFile {
  std::uint64_t size = 0;
  std::string sha256;     // hex; empty when nobody listens
  bool replaced = false;  // a file stood at the target, and the copy took its place
  std::string stamps;     // the layer's stamps of source and copy; empty: none
};

// One layer's looks at, and copy of, one source and its target.
class InPlaceSteps {
 public:
  virtual ~InPlaceSteps() = default;
  // Whether the source and the target still look as |known|'s stamps say,
  // neither opened for reading; false where the layer cannot trust stamps
  // there.
  virtual bool LookAsStamped(const KnownContent& known) = 0;
  // Opens the source to read. Returns false, with |err| set, when it may not
  // be read.
  virtual bool OpenSource(std::string* err) = 0;
  // Whether the target, a link not followed, holds the same bytes as the
  // open source, both of |known|'s size, and those bytes hash to |known|'s.
  // |stamps| gets the layer's stamps of both, where it keeps them.
  virtual bool TargetHoldsSource(const KnownContent& known, std::string* stamps) = 0;
  // Copies the open source over the target atomically, hashing what lands
  // when anyone listens; with |must_hold|, what lands must hold it or the
  // copy fails and the target stays. Returns false, with |err| set, on
  // failure.
  virtual bool Copy(const KnownContent* must_hold, LandedFile* landed,
                    std::string* err) = 0;
  // The source, for people.
  virtual std::string SourceShown() = 0;
};

// Copies the file |relative| (below the folder copy's target; empty for a
// copy of one file) by |steps|, its target holding |known| (null: nothing is
// known; see CopyObserver::Known), and tells |reports| what landed or stayed.
// |fresh_target|: the walk made the target's folder, so nothing stands at the
// target to be found in place. Returns false, with |err| set, when the file
// was not copied.
bool CopyUnlessInPlace(InPlaceSteps& steps, CopyReports& reports,
                       std::string_view relative, const KnownContent* known,
                       bool fresh_target, std::string* err);

#endif  // PLATFORM_IN_PLACE_COPY_H_
