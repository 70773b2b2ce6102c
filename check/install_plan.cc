#include "check/install_plan.h"

#include <chrono>

#include "check/planning_store.h"
#include "registry/product.h"
#include "startup/install_run.h"
#include "startup/unattended_window.h"

InstallPlan PlanInstall(Platform& platform, const Delivery& delivery,
                        const PlanSetup& setup) {
  PlanningFileSystem files(platform.files);
  PlanningRegistry registry(platform.registry);
  PlanningStore records(platform.records);
  // A quiet run: no window, no box that waits, and what a box would say
  // goes nowhere; the findings say it instead.
  UnattendedWindow window(platform.window, DiscardingLog(), UiLevel::kQuiet);
  if (setup.manifest) {
    files.Substitute(delivery.folder + "\\info.txt", *setup.manifest);
  }
  if (const auto& assumed = setup.product) {
    registry.Assume(ProductRegistryPath, "path", assumed->folder);
    registry.Assume(ProductRegistryPath, "version", assumed->version);
    const std::string program = assumed->folder + "\\" + std::string(kProductExecutable);
    // The program file is assumed only where the real disk lacks it; a product that is present is
    // read as it stands.
    if (!platform.files.FileExists(program)) {
      files.Assume(assumed->folder, /*file=*/false);
      files.Assume(program, /*file=*/true);
    }
  }
  Platform planning{files,   registry,
                    window,  DiscardingLog(),
                    records, std::chrono::milliseconds(0),
                    platform.seal};
  InstallPlan plan;
  plan.code = RunInstall(planning, delivery, {}, &plan.state);
  plan.copies = files.copies();
  plan.removed = files.removed();
  plan.problems = files.problems();
  plan.writes = registry.writes();
  plan.record_id = records.saved_id();
  return plan;
}
