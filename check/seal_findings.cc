#include "check/seal_findings.h"

#include <cstdlib>

#include "seal/delivery_seal.h"

void CheckSeal(Platform& platform, const InstallState& state, const InstallPlan& install,
               CheckReport* report) {
  // Every byte, as the install's copies check them: a check writes nothing
  // it could undo.
  const DeliverySeal found =
      ExamineSeal(platform, report->delivery, state, /*every_byte=*/true);
  report->seal_status = SealStatusName(found.status);
  if (!found.seal.key_id.empty()) {
    report->seal_key = found.seal.key_id;
    report->seal_edition = found.seal.edition;
    report->seal_files = found.seal.files.size();
  }
  if (found.status == SealStatus::kMissing) {
    // Graded by what this program's install does: without keys it installs
    // an unsealed delivery as it always has, and the report's seal line
    // and JSON say "missing".
    if (found.keys_carried) {
      report->Add(Severity::kError, finding::kSealMissing, std::nullopt, std::nullopt,
                  "the delivery is not sealed (no seal.txt, no seal.sig): this program "
                  "installs sealed deliveries only, unless told --allow-unsealed");
    }
    return;
  }
  // An install by this program refuses what the plan could not see: a
  // content file whose bytes are not the sealed ones.
  if (found.status == SealStatus::kBroken) report->install_status = 2;
  for (const SealProblem& p : found.problems) {
    report->Add(Severity::kError, p.code, std::nullopt,
                p.path.empty() ? std::nullopt : std::optional<std::string>(p.path),
                p.message);
  }
  // Held to the edition this delivery's install record was sealed as.
  const InstallState& planned = install.state;
  if (found.status == SealStatus::kVerified && planned.earlier.found &&
      !planned.earlier.record.seal_edition.empty() &&
      found.seal.edition <
          std::strtoull(planned.earlier.record.seal_edition.c_str(), nullptr, 10)) {
    report->Add(Severity::kError, finding::kSealEditionOlder, std::nullopt,
                std::string(kSealListName),
                "the seal is of edition " + std::to_string(found.seal.edition) +
                    ", older than edition " + planned.earlier.record.seal_edition +
                    ", which is installed: an install refuses it, unless told "
                    "--allow-downgrade");
  }
}
