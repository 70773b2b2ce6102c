// The plan of an install: the install itself, run against a platform that
// reads the real delivery, registry and record store and keeps every write
// to itself. What the plan says is what the install does, because it is the
// install's own code that makes it.
#ifndef CHECK_INSTALL_PLAN_H_
#define CHECK_INSTALL_PLAN_H_

#include <optional>
#include <string>
#include <vector>

#include "check/planning_file_system.h"
#include "check/planning_registry.h"
#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"
#include "startup/exit_code.h"

// A product taken to be installed where the machine has none.
struct AssumedProduct {
  std::string folder;   // ends with a separator
  std::string version;  // as the product key's "version"
};

struct InstallPlan {
  ExitCode code = ExitCode::kInternalError;
  InstallState state;  // as the install left it
  std::vector<PlannedCopy> copies;
  std::vector<std::string> removed;  // files and folders taken off
  std::vector<PlannedProblem> problems;
  std::vector<PlannedWrite> writes;  // registry values
  std::string record_id;             // the install record it stores
};

// What a plan takes to be so where the machine or the delivery differ.
struct PlanSetup {
  // The product is installed there, whatever the registry holds.
  std::optional<AssumedProduct> product;
  // The install reads this text in place of the delivery's info.txt.
  std::optional<std::string> manifest;
};

// Runs the install of |delivery|, writing nothing through |platform|, as
// |setup| has it.
InstallPlan PlanInstall(Platform& platform, const Delivery& delivery,
                        const PlanSetup& setup);

#endif  // CHECK_INSTALL_PLAN_H_
