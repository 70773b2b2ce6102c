#include "platform/in_place_copy.h"

#include "platform/copy_failure_text.h"

bool CopyUnlessInPlace(InPlaceSteps& steps, CopyReports& reports,
                       std::string_view relative, const KnownContent* known,
                       bool fresh_target, std::string* err) {
  // Into a folder the walk made, a copy that holds its bytes to the known
  // content as they land needs no look before.
  const bool looks = known && !(fresh_target && known->read_once);
  // Neither file is read: see each layer's stamps for why this may be
  // trusted. Never for a source that must be the installed file, which is
  // held to its content; but a copy held to its bytes as they land
  // (read_once) may find them in place by stamps that vouch for them.
  if (looks && (!known->source_must_match || known->read_once) &&
      !known->stamps.empty() && steps.LookAsStamped(*known)) {
    reports.FileCopied(relative, known->size, known->sha256, CopyOutcome::kUnchanged,
                       known->stamps);
    return true;
  }
  if (!steps.OpenSource(err)) return false;
  if (looks) {
    const bool checked = known->source_must_match && !known->read_once;
    if (checked && !steps.SourceHolds(*known)) {
      *err = NotTheBytesItMustHoldText(steps.SourceShown());
      return false;
    }
    // A target that holds the source's bytes, which are what was installed,
    // is left as it is: the common case of a reinstall, where a copy would
    // write what is there already. Both are read once; only the source is
    // hashed, unless that was done above.
    std::string stamps;
    if (steps.TargetHoldsSource(*known, /*hash=*/!checked, &stamps)) {
      reports.FileCopied(relative, known->size, known->sha256, CopyOutcome::kUnchanged,
                         stamps);
      return true;
    }
  }
  LandedFile landed;
  if (!steps.Copy(known && known->source_must_match ? known : nullptr, &landed, err))
    return false;
  reports.FileCopied(relative, landed.size, landed.sha256,
                     landed.replaced ? CopyOutcome::kReplaced : CopyOutcome::kCreated,
                     landed.stamps);
  return true;
}
