// The plan of an install, computed the way the copy run acts: each content
// folder, the install folder record, then each course's key and documents.
#ifndef CHECK_DELIVERY_PLAN_H_
#define CHECK_DELIVERY_PLAN_H_

#include "check/finding.h"
#include "install/install_state.h"
#include "platform/platform.h"

// The product folder that destinations are shown under when no product is
// installed here.
inline constexpr std::string_view kTypicalProductFolder =
    "C:\\Program Files (x86)\\Quendrel\\Velmoric 1.0\\";

// Windows' longest path without the long-path prefix, less its final NUL.
inline constexpr std::size_t kMaxWindowsPath = 259;

// Adds to |report| every file an install of |state| would copy from the
// delivery (the program's folder) into report->product_folder and every value
// it would write, with the findings met on the way: names, missing folders
// and documents, gaps in a Trademark series, special files and links, long
// destinations, and files in the delivery's top folder that no step installs.
// Reads only.
void PlanInstall(const InstallState& state, Platform& platform, CheckReport* report);

#endif  // CHECK_DELIVERY_PLAN_H_
