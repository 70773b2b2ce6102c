#include "startup/install_run.h"

#include <cstdint>
#include <string>

#include "install/install_steps.h"
#include "install/record_keeping.h"
#include "platform/message_table.h"
#include "record/journaling_registry.h"
#include "registry/module_registration.h"
#include "startup/main.h"
#include "startup/run_endings.h"
#include "startup/run_report.h"

namespace {

ExitCode Finish(Platform& platform, const Delivery& delivery, const InstallState& state,
                ExitCode code) {
  std::uint64_t bytes = 0;
  for (const auto& f : state.Record.files) bytes += f.size;
  const std::string summary =
      std::to_string(state.Record.files.size()) + " files (" + std::to_string(bytes) +
      " bytes), " + std::to_string(state.ModuleNames.size()) + " courses, " +
      std::to_string(state.FailedItems.size()) + " items not installed";
  platform.log.Line("finished: " + summary + "; exit status " +
                    std::to_string(ExitStatus(code, platform.statuses)));
  ReportRunEnded(platform, "install", delivery.folder, code, summary,
                 {state.Record.files.size(), state.ModuleNames.size(),
                  state.FailedItems.size(), state.ReplacedFiles.size()});
  return code;
}

// The status of an install whose window ran its copy.
ExitCode Outcome(const InstallState& state) {
  if (state.outcome.busy) return ExitCode::kBusy;
  // A copy that did not hold the sealed bytes: the delivery is refused, and
  // what the run had done is undone.
  if (state.outcome.seal_broken) {
    return state.outcome.undone ? ExitCode::kRefused : ExitCode::kInstalledWithFailures;
  }
  if (state.outcome.undone) return ExitCode::kUndone;
  return state.FailedItems.empty() ? ExitCode::kInstalled
                                   : ExitCode::kInstalledWithFailures;
}

// The closing box of a copy: every item not installed, logged and listed.
std::optional<ClosingBox> FailuresBox(const InstallState& state, Platform& platform) {
  const auto& failed = state.FailedItems;
  if (failed.empty()) return std::nullopt;
  for (const std::string& item : failed) platform.log.Line("not installed: " + item);
  return ClosingBox{
      ListedBox(LoadMessage(platform, state.outcome.undone ? kMsgUndone : kMsgIncomplete),
                failed),
      LoadMessage(platform, kMsgInstallError)};
}

}  // namespace

ExitCode RunInstall(Platform& platform, const Delivery& delivery,
                    const InstallOptions& options, InstallState* left) {
  InstallState own;
  InstallState& state = left ? *left : own;
  ReportRunStarted(platform, "install", delivery.folder);
  const auto run = [&] {
    bool ran = false;
    {
      // Taken by the copy's first step, and held until the window is gone:
      // its closing box shows what this run left, which no other may change
      // meanwhile.
      RunLock lock(platform);
      std::optional<DeliverySeal> seal;
      // The window runs the copy once it is shown, after Main has read the
      // manifest and accepted the product: it is made first, for Main to
      // show.
      Module_Insertion_v2 form(platform.window, delivery.folder + "\\filecopy.avi", [&] {
        return RunCopy(state, platform, lock, delivery, options, seal);
      });
      // Manifest, product and seal: Main refuses, or shows the window.
      const ExitCode code = Main(state, platform, delivery, options.seal, seal, form);
      if (code != ExitCode::kInstalled) return Finish(platform, delivery, state, code);
      platform.window.RunUntilUnloaded();
      ran = form.ran();
    }
    if (!ran) {
      platform.window.ReportError(
          "the install window closed before the installation ran");
      return Finish(platform, delivery, state, ExitCode::kInternalError);
    }
    return Finish(platform, delivery, state, Outcome(state));
  };
  return CatchAll(platform, /*tell_window=*/true, run, [&](const std::string&) {
    Finish(platform, delivery, state, ExitCode::kInternalError);
  });
}

std::optional<ClosingBox> RunCopy(InstallState& state, Platform& platform, RunLock& lock,
                                  const Delivery& delivery, const InstallOptions& options,
                                  const std::optional<DeliverySeal>& seal) {
  if (!LockForInstall(state, platform, lock)) {
    return ClosingBox{LoadMessage(platform, kMsgBusy),
                      LoadMessage(platform, kMsgInstallError)};
  }
  const bool keeps_records = KeepsRecords(state, platform);
  if (keeps_records) {
    if (!SettleEarlierRun(state, platform)) return FailuresBox(state, platform);
    // The settling bounds the file system to what it undoes: the copy's
    // bounds again.
    platform.files.SetBounds(delivery.folder, state.ProductFolder);
    LoadEarlierRecord(state, platform);
  }
  const bool sealed = seal && seal->status == SealStatus::kVerified;
  // A file whose bytes are not the sealed ones undoes the whole run.
  state.AllOrNothing = options.all_or_nothing || sealed;
  if (sealed &&
      !TakeSealedEdition(state, platform, *seal, options.seal.allow_downgrade)) {
    return FailuresBox(state, platform);
  }
  RunJournal journal(platform.records);
  if (!StartJournal(state, platform, journal, keeps_records, sealed)) {
    return FailuresBox(state, platform);
  }
  // Every registry change is journaled along with the files.
  JournalingRegistry journaling(platform.registry, journal);
  Registry& registry =
      journal.started() ? static_cast<Registry&>(journaling) : platform.registry;
  Platform run{platform.files,   registry,           platform.window, platform.log,
               platform.records, platform.lock_wait, platform.seal};
  // Read once, by the first step that needs them.
  OthersRead others(run, state.Record);
  {
    // The recording ends with the copies: it views the earlier record's
    // paths, which the keeping of the record below takes apart.
    CopyRecording recording(state, run, journal, sealed ? &*seal : nullptr, others);
    CopyContentFolders(state, run, delivery);
    if (!recording.SealFailed()) {
      NoteOutcome(state, SaveProductFolder(run, state.ProductFolder));
      RegisterCourses(state, run, delivery);
    }
    recording.Finish();
  }
  platform.files.SetKeepTag("");
  StoreRecord(state, run, journal, delivery, others);
  EndJournal(state, platform, journal);
  return FailuresBox(state, platform);
}
