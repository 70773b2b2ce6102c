#include "startup/install_run.h"

#include <cstdint>
#include <exception>
#include <string>

#include "install/install_window.h"
#include "startup/main.h"
#include "startup/run_report.h"

namespace {

ExitCode Finish(Platform& platform, const InstallState& state, ExitCode code) {
  std::uint64_t bytes = 0;
  for (const auto& f : state.Record.files) bytes += f.size;
  const std::string summary =
      std::to_string(state.Record.files.size()) + " files (" + std::to_string(bytes) +
      " bytes), " + std::to_string(state.ModuleNames.size()) + " courses, " +
      std::to_string(state.FailedItems.size()) + " items not installed";
  platform.log.Line("finished: " + summary + "; exit status " +
                    std::to_string(ExitStatus(code, platform.statuses)));
  ReportRunEnded(platform, "install", platform.window.ProgramFolder(), code, summary,
                 {state.Record.files.size(), state.ModuleNames.size(),
                  state.FailedItems.size(), state.ReplacedFiles.size()});
  return code;
}

}  // namespace

ExitCode RunInstaller(Platform& platform, bool all_or_nothing) {
  return RunInstaller(platform, all_or_nothing, SealOptions{});
}

ExitCode RunInstaller(Platform& platform, bool all_or_nothing, SealOptions seal) {
  InstallState state;
  state.AllOrNothing = all_or_nothing;
  state.AllowUnsealed = seal.allow_unsealed;
  state.AllowDowngrade = seal.allow_downgrade;
  return RunInstall(state, platform);
}

ExitCode RunInstall(InstallState& state, Platform& platform) {
  ReportRunStarted(platform, "install", platform.window.ProgramFolder());
  try {
    Module_Insertion_v2 form(state, platform);
    const ExitCode code = Main(state, platform, form);
    if (code != ExitCode::kInstalled) return Finish(platform, state, code);
    platform.window.RunUntilUnloaded();
    if (!form.ran()) {
      platform.window.ReportError(
          "the install window closed before the installation ran");
      return Finish(platform, state, ExitCode::kInternalError);
    }
    if (state.Busy) return Finish(platform, state, ExitCode::kBusy);
    // A copy that did not hold the sealed bytes: the delivery is refused,
    // and what the run had done is undone.
    if (state.SealBroken) {
      return Finish(platform, state,
                    state.Undone ? ExitCode::kRefused : ExitCode::kInstalledWithFailures);
    }
    if (state.Undone) return Finish(platform, state, ExitCode::kUndone);
    return Finish(platform, state,
                  state.FailedItems.empty() ? ExitCode::kInstalled
                                            : ExitCode::kInstalledWithFailures);
  } catch (const std::exception& e) {
    platform.window.ReportError(std::string("unexpected failure: ") + e.what());
    platform.log.Line(std::string("unexpected failure: ") + e.what());
    return Finish(platform, state, ExitCode::kInternalError);
  }
}
