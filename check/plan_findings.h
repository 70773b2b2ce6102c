// The findings on what an install's plan shows: content folders the
// delivery lacks, what the copies would pass over or fail on, courses
// without documents, gaps in a Trademark series, files of the delivery's top
// folder that no step installs, and destinations too long for Windows.
#ifndef CHECK_PLAN_FINDINGS_H_
#define CHECK_PLAN_FINDINGS_H_

#include <cstddef>
#include <string_view>

#include "check/finding.h"
#include "check/install_plan.h"
#include "install/install_state.h"
#include "platform/platform.h"

// The product folder that destinations are shown under when no product is
// installed here.
inline constexpr std::string_view kTypicalProductFolder =
    "C:\\Program Files (x86)\\Quendrel\\Velmoric 1.0\\";

// Windows' longest path without the long-path prefix, less its final NUL.
inline constexpr std::size_t kMaxWindowsPath = 259;

// Adds |plan| to |report|: the files it copies from the |delivery| folder
// (named below it), the values it writes, what it takes off and the record
// it keeps.
void AddPlan(const InstallPlan& plan, std::string_view delivery, CheckReport* report);

// Adds to |report| the findings on |plan|, an install of the manifest read
// into |state| from the delivery (the program's folder). Reads only.
void CheckPlan(const InstallState& state, const InstallPlan& plan, Platform& platform,
               CheckReport* report);

#endif  // CHECK_PLAN_FINDINGS_H_
