#include "install/install_window.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "install/clear_the_way.h"
#include "install/content_copy.h"
#include "install/document_copy.h"
#include "install/record_keeping.h"
#include "manifest/install_paths.h"
#include "platform/message_table.h"
#include "record/journaling_registry.h"
#include "record/run_journal.h"
#include "record/run_lock.h"
#include "record/unfinished_run.h"
#include "registry/module_registration.h"
#include "seal/sealed_copies.h"

namespace {

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Label3 is wider than the client area on purpose: the window's edge cuts it.
constexpr std::array<WindowLabel, 2> kLabels = {{
    {"Label3", "Installing.......", 120, 120, 6375, 375, kBlue, "Arial", 11.25, true,
     true},
    {"Label1", "Copying files", 120, 1920, 4335, 255, kBlue, "Arial", 11.25, true, true},
}};

constexpr WindowLayout kLayout = {
    "Module_Insertion_v2", "Velmoric", 4680, 2370, kWhite, kLabels, 360, 600, 3975, 1095,
};

}  // namespace

const WindowLayout& Module_Insertion_v2::Layout() { return kLayout; }

void Module_Insertion_v2::Form_Activate() {
  if (ran_) return;
  ran_ = true;
  WindowFramework& window = platform_.window;
  window.OpenClip(window.ProgramFolder() + "\\filecopy.avi");
  // Nothing is written, and no record read, while another install or
  // uninstall runs: it could delete what this run copies, or this run could
  // record files it is taking away.
  RunLock lock(platform_);
  std::string err;
  switch (lock.Take(&err)) {
    case LockState::kHeld:
      break;
    case LockState::kBusy:
      state_.Busy = true;
      window.CloseClip();
      platform_.window.MessageBox(LoadMessage(platform_, kMsgBusy), kMbIconExclamation,
                                  LoadMessage(platform_, kMsgInstallError));
      window.UnloadInstallWindow();
      return;
    case LockState::kFailed:
      // Without the lock no record may be kept: an uninstall could not
      // trust it. The files are still installed.
      state_.RecordsOff = err;
      platform_.log.Line("install record store cannot be locked: " + err);
      break;
  }
  // What other runs stored before this one took the lock is this run's base.
  if (!platform_.registry.Refresh(&err)) {
    platform_.log.Line("registry could not be read again: " + err);
  }
  const bool keeps_records =
      state_.RecordsOff.empty() &&
      !platform_.records.Command(RecordId(state_.ModuleStrings), EntryCommand::kUninstall)
           .empty();
  if (keeps_records) {
    // A run killed midway is finished or undone before anything is read.
    const UnfinishedRun settled = SettleUnfinishedRun(platform_, /*act=*/true);
    if (settled.found) {
      platform_.log.Line(settled.summary);
      window.ShowStatus(settled.summary);
      if (!settled.failure.empty()) platform_.log.Line("  " + settled.failure);
    }
    // Its journal is all that tells how to undo it: nothing overwrites it.
    if (settled.found && !settled.failure.empty()) {
      state_.FailedItems.push_back(
          "everything, since an unfinished run could not be "
          "settled (" +
          settled.failure + ")");
      window.CloseClip();
      ReportFailures();
      window.UnloadInstallWindow();
      return;
    }
    platform_.files.SetBounds(window.ProgramFolder(), state_.ProductFolder);
    LoadEarlierRecord(state_, platform_);
  }
  const bool sealed = state_.Seal && state_.Seal->status == SealStatus::kVerified;
  if (sealed && !TakeSealedEdition()) {
    window.CloseClip();
    ReportFailures();
    window.UnloadInstallWindow();
    return;
  }
  // Every change from here on is written ahead into the run's journal.
  RunJournal journal(platform_.records);
  const std::string token = platform_.files.ScratchToken();
  if (keeps_records && state_.Record.product_id.empty()) {
    // A journal must name the folder it undoes in by what it really is.
    state_.RecordsOff = "the product folder cannot be identified";
  } else if (keeps_records &&
             !journal.Start(RunKind::kInstall, RecordId(state_.ModuleStrings),
                            state_.ProductFolder, state_.Record.product_id, token,
                            &err)) {
    // Without a journal no record may be kept: a killed run could not be
    // undone. The files are still installed.
    state_.RecordsOff = "its journal cannot be written: " + err;
    platform_.log.Line("install journal cannot be written: " + err);
  }
  if (sealed && !journal.started()) {
    // A copy that does not hold the sealed bytes is found only as it is
    // made, and only a journal undoes what came before it.
    state_.SealBroken = true;
    state_.Undone = true;  // nothing of the run was written, so none stays
    state_.FailedItems.push_back(
        "everything, since a sealed delivery installs only with a journal to undo it (" +
        (state_.RecordsOff.empty() ? std::string("no install record is kept")
                                   : state_.RecordsOff) +
        ")");
    window.CloseClip();
    ReportFailures();
    window.UnloadInstallWindow();
    return;
  }
  platform_.files.SetKeepTag(journal.started() ? token : "");
  JournalingRegistry journaling(platform_.registry, journal);
  Registry& registry =
      journal.started() ? static_cast<Registry&>(journaling) : platform_.registry;
  Platform run{platform_.files, registry,          platform_.window,
               platform_.log,   platform_.records, platform_.lock_wait,
               platform_.seal};
  // The copies' recorder ends with them: it views the earlier record's
  // paths, which the keeping of the record below takes apart.
  {
    // Every file the run writes goes into the install record. A file that an
    // earlier install of this delivery wrote, and that still holds what the
    // delivery ships, is left as it is.
    RecordingObserver recorder(state_.Record, journal.started() ? &journal : nullptr,
                               platform_.files.FoldsCase());
    if (state_.EarlierHere)
      recorder.KnowEarlier(state_.Earlier.files, platform_.files.FoldsCase());
    WayClearer clearer(state_, run, journal);
    recorder.SetClearer(
        [&clearer](const std::string& path, bool folder) { return clearer.Clear(path, folder); });
    std::optional<SealedCopies> sealing;
    if (sealed) sealing.emplace(recorder, *state_.Seal, platform_.files.FoldsCase());
    struct Recording {
      InstallState& state;
      FileSystem& files;
      ~Recording() {
        files.SetCopyObserver(nullptr);
        state.Recorder = nullptr;
        state.Sealing = nullptr;
      }
    } recording{state_, platform_.files};
    state_.Recorder = &recorder;
    state_.Sealing = sealing ? &*sealing : nullptr;
    platform_.files.SetCopyObserver(sealing ? static_cast<CopyObserver*>(&*sealing)
                                            : &recorder);

    for (std::size_t i = 0; i < state_.ContentFolders.size(); ++i) {
      window.Yield();
      CopyContentFolder(state_, run, static_cast<int>(i));
    }
    // A content file that was not the sealed one ends the run before the
    // registry is touched: the undo then has files alone to take back.
    const bool seal_failed = sealing && !sealing->NotLanded().empty();
    if (!seal_failed) NoteOutcome(state_, SaveProductFolder(run, state_.ProductFolder));
    for (std::size_t k = 0; k < state_.ModuleNames.size() && !seal_failed; ++k) {
      if (!NamesOwnCourseKey(state_.ModuleNames[k])) {
        state_.FailedItems.push_back("course \"" + ShownName(state_.ModuleNames[k]) +
                                     "\" (the name is empty or holds a NUL byte)");
        run.log.Line(state_.FailedItems.back() + ": skipped");
        continue;
      }
      NoteOutcome(state_, RegisterModule(run, state_.ModuleNames[k],
                                         state_.ModuleStrings[k], state_.RepNums[k]));
      CopyAboutDocuments(state_, run, static_cast<int>(k));
      CopyGlossaryDocument(state_, run, static_cast<int>(k));
    }
    for (const std::string& path : recorder.replaced())
      state_.ReplacedFiles.emplace_back(path, recorder.OwnBefore(path));
    if (sealing) {
      for (const std::string& path : sealing->NotLanded()) {
        state_.SealBroken = true;
        platform_.log.Line(
            "seal: " + ShownName(path) +
            ": its copy did not hold the bytes the seal lists, or could not "
            "be made [seal-file-changed]");
      }
    }
  }
  platform_.files.SetKeepTag("");

  if (state_.SealBroken) {
    // Nothing of it is kept: the undo below takes back what was written.
  } else if (!KeepInstallRecord(state_, run, journal)) {
    if (run.registry.Flush(&err)) {
      platform_.log.Line("registry changes stored");
    } else {
      // Without a record nothing undoes the copies: they stay, and the run
      // ends as one with failures.
      state_.Busy = state_.Busy || (journal.started() && run.registry.FlushWasBusy());
      state_.FailedItems.push_back("registry changes (" + err + ")");
      platform_.log.Line("registry changes could not be stored: " + err);
    }
  }
  // A broken seal is undone whether or not the copy listed a failure of its
  // own: nothing of a delivery that is not the sealed one stays.
  if (state_.AllOrNothing && (!state_.FailedItems.empty() || state_.SealBroken) &&
      journal.started()) {
    // Undone as a run killed now would be by the next: one way to undo.
    platform_.files.SetCopyObserver(nullptr);
    const UnfinishedRun undone = SettleUnfinishedRun(platform_, /*act=*/true);
    platform_.log.Line(undone.summary);
    if (!undone.failure.empty()) platform_.log.Line("  " + undone.failure);
    state_.Undone = undone.found && !undone.finished && undone.failure.empty();
  }
  if (!journal.failure().empty() && journal.started()) {
    platform_.log.Line("the journal of this run is incomplete (" + journal.failure() +
                       ")");
  }
  window.CloseClip();
  ReportFailures();
  window.UnloadInstallWindow();
}

bool Module_Insertion_v2::TakeSealedEdition() {
  const Seal& seal = state_.Seal->seal;
  const std::string& installed = state_.HasEarlier ? state_.Earlier.seal_edition : "";
  if (!installed.empty() && seal.edition < std::strtoull(installed.c_str(), nullptr, 10)) {
    const std::string older = "the edition seal.txt names, " +
                              std::to_string(seal.edition) +
                              ", is older than edition " + installed + ", which is installed";
    if (!state_.AllowDowngrade) {
      // Nothing is written: the run ends as refused.
      platform_.log.Line("seal: " + older + " [seal-edition-older]");
      state_.SealBroken = true;
      state_.Undone = true;
      state_.FailedItems.push_back("everything, since " + older);
      return false;
    }
    platform_.log.Line("seal: " + older + "; installed all the same, as the command line "
                       "allows");
  }
  // The record keeps the seal this install was held to.
  state_.Record.seal_edition = std::to_string(seal.edition);
  state_.Record.seal_key = seal.key_id;
  state_.Record.seal_digest = state_.Seal->digest;
  return true;
}

void Module_Insertion_v2::ReportFailures() {
  const auto& failed = state_.FailedItems;
  if (failed.empty()) return;
  for (const std::string& item : failed) platform_.log.Line("not installed: " + item);
  std::string text = LoadMessage(platform_, state_.Undone ? kMsgUndone : kMsgIncomplete);
  for (std::size_t i = 0; i < failed.size() && i < kMaxListedFailures; ++i) {
    text += "\n" + failed[i];
  }
  if (failed.size() > kMaxListedFailures) {
    text += "\n... and " + std::to_string(failed.size() - kMaxListedFailures) + " more";
  }
  const std::string title = LoadMessage(platform_, kMsgInstallError);
  platform_.window.MessageBox(text, kMbIconExclamation, title);
}
