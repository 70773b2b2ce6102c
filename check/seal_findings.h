// The check's findings on the delivery's seal, as the install decides on it
// (seal/delivery_seal.h).
#ifndef CHECK_SEAL_FINDINGS_H_
#define CHECK_SEAL_FINDINGS_H_

#include "check/finding.h"
#include "check/install_plan.h"
#include "install/install_state.h"
#include "platform/platform.h"

// Adds the seal's findings to |report|, and what it is: errors where the
// program carries seal keys; without keys no finding, the seal reported as
// missing or unchecked. |state| holds the manifest as
// read; |install| is the install planned on this machine.
void CheckSeal(Platform& platform, const InstallState& state, const InstallPlan& install,
               CheckReport* report);

#endif  // CHECK_SEAL_FINDINGS_H_
