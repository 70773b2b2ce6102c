#include "platform/in_place_copy.h"

#include "platform/copy_failure_text.h"

bool CopyUnlessInPlace(InPlaceSteps& steps, CopyReports& reports,
                       std::string_view relative, const KnownContent* known,
                       bool fresh_target, std::string* err) {
  // Neither file is read: see each layer's stamps for why this may be
  // trusted. A caller whose source must hold the content gives stamps only
  // where they vouch for that very content (KnownContent::stamps).
  if (known && !known->stamps.empty() && steps.LookAsStamped(*known)) {
    reports.FileCopied(relative, known->size, known->sha256, CopyOutcome::kUnchanged,
                       known->stamps);
    return true;
  }
  if (!steps.OpenSource(err)) return false;
  // The source is never looked at on its own before its copy: a target that
  // holds its bytes stays only where they hash to the known content, and a
  // copy that must hold that content is held to it as it lands, before it
  // takes the target's name. Into a folder the walk made, such a copy needs
  // no look at all: nothing stands at the target to be found in place.
  if (known && !(fresh_target && known->source_must_match)) {
    // A target that holds the source's bytes, which are what was installed,
    // is left as it is: the common case of a reinstall, where a copy would
    // write what is there already. Both are read once.
    std::string stamps;
    if (steps.TargetHoldsSource(*known, &stamps)) {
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
