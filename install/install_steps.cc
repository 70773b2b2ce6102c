#include "install/install_steps.h"

#include <cstdlib>
#include <string>

#include "install/content_copy.h"
#include "install/document_copy.h"
#include "install/record_keeping.h"
#include "manifest/install_paths.h"
#include "platform/copy_failure_text.h"
#include "platform/message_table.h"
#include "record/unfinished_run.h"
#include "registry/module_registration.h"
#include "seal/delivery_seal.h"

bool LockForInstall(InstallState& state, Platform& platform, RunLock& lock) {
  std::string err;
  switch (lock.Take(&err)) {
    case LockState::kHeld:
      break;
    case LockState::kBusy:
      state.outcome.busy = true;
      return false;
    case LockState::kFailed:
      // Without the lock no record may be kept: an uninstall could not
      // trust it. The files are still installed.
      state.outcome.records_off = err;
      platform.log.Line("install record store cannot be locked: " + err);
      break;
  }
  // What other runs stored before this one took the lock is this run's base.
  if (!platform.registry.Refresh(&err)) {
    platform.log.Line("registry could not be read again: " + err);
  }
  return true;
}

bool KeepsRecords(const InstallState& state, Platform& platform) {
  return state.outcome.records_off.empty() &&
         !platform.records
              .Command(RecordId(state.ModuleStrings), EntryCommand::kUninstall)
              .empty();
}

bool SettleEarlierRun(InstallState& state, Platform& platform) {
  const UnfinishedRun settled = SettleUnfinishedRun(platform, /*act=*/true);
  if (!settled.found) return true;
  platform.log.Line(settled.summary);
  platform.window.ShowStatus(settled.summary);
  if (settled.failure.empty()) return true;
  platform.log.Line("  " + settled.failure);
  state.FailedItems.push_back(
      "everything, since an unfinished run could not be "
      "settled (" +
      settled.failure + ")");
  return false;
}

bool TakeSealedEdition(InstallState& state, Platform& platform, const DeliverySeal& found,
                       bool allow_downgrade) {
  const Seal& seal = found.seal;
  const std::string& installed =
      state.earlier.found ? state.earlier.record.seal_edition : "";
  if (!installed.empty() &&
      seal.edition < std::strtoull(installed.c_str(), nullptr, 10)) {
    const std::string older = "the edition seal.txt names, " +
                              std::to_string(seal.edition) + ", is older than edition " +
                              installed + ", which is installed";
    if (!allow_downgrade) {
      // Nothing is written: the run ends as refused.
      platform.log.Line("seal: " + older + " [seal-edition-older]");
      state.outcome.seal_broken = true;
      state.outcome.undone = true;
      state.FailedItems.push_back("everything, since " + older);
      return false;
    }
    platform.log.Line("seal: " + older +
                      "; installed all the same, as the command line "
                      "allows");
  }
  // The record keeps the seal this install was held to.
  state.Record.seal_edition = std::to_string(seal.edition);
  state.Record.seal_key = seal.key_id;
  state.Record.seal_digest = found.digest;
  return true;
}

bool StartJournal(InstallState& state, Platform& platform, RunJournal& journal,
                  bool keeps_records, bool sealed) {
  const std::string token = platform.files.ScratchToken();
  std::string err;
  if (keeps_records && state.Record.product_id.empty()) {
    // A journal must name the folder it undoes in by what it really is.
    state.outcome.records_off = "the product folder cannot be identified";
  } else if (keeps_records &&
             !journal.Start(RunKind::kInstall, RecordId(state.ModuleStrings),
                            state.ProductFolder, state.Record.product_id, token, &err)) {
    // Without a journal no record may be kept: a killed run could not be
    // undone. The files are still installed.
    state.outcome.records_off = "its journal cannot be written: " + err;
    platform.log.Line("install journal cannot be written: " + err);
  }
  if (sealed && !journal.started()) {
    state.outcome.seal_broken = true;
    state.outcome.undone = true;  // nothing of the run was written, so none stays
    state.FailedItems.push_back(
        "everything, since a sealed delivery installs only with a journal to undo it (" +
        (state.outcome.records_off.empty() ? std::string("no install record is kept")
                                           : state.outcome.records_off) +
        ")");
    return false;
  }
  platform.files.SetKeepTag(journal.started() ? token : "");
  return true;
}

CopyRecording::CopyRecording(InstallState& state, Platform& run, RunJournal& journal,
                             const DeliverySeal* sealed, OthersRead& others)
    : state_(state),
      run_(run),
      recorder_(state.Record, journal.started() ? &journal : nullptr,
                run.files.FoldsCase()),
      clearer_(state, run, journal, others) {
  if (state.earlier.here)
    recorder_.KnowEarlier(state.earlier.record.files, run.files.FoldsCase());
  recorder_.SetClearer([this](const std::string& path, bool folder) {
    return clearer_.Clear(path, folder);
  });
  if (sealed) sealing_.emplace(recorder_, *sealed, run.files.FoldsCase());
  state.copying.recorder = &recorder_;
  state.copying.sealing = sealing_ ? &*sealing_ : nullptr;
  run.files.SetCopyObserver(sealing_ ? static_cast<CopyObserver*>(&*sealing_)
                                     : &recorder_);
}

CopyRecording::~CopyRecording() {
  run_.files.SetCopyObserver(nullptr);
  state_.copying.recorder = nullptr;
  state_.copying.sealing = nullptr;
}

bool CopyRecording::Begin(InstallState& state, std::string_view prefix,
                          std::string_view source, bool folder,
                          const std::function<bool()>& existed, std::string* why) {
  if (state.copying.sealing) state.copying.sealing->SetSource(source);
  if (!state.copying.recorder) return true;
  state.copying.recorder->SetPrefix(prefix);
  if (!state.copying.recorder->journaling() ||
      state.copying.recorder->Announce(prefix, folder, existed())) {
    return true;
  }
  *why = JournalFailureText(state);
  return false;
}

std::string JournalFailureText(const InstallState& state) {
  return JournalNotKeptUpText() + ": " +
         (state.copying.recorder ? state.copying.recorder->JournalFailure()
                                 : std::string());
}

bool CopyRecording::SealFailed() const {
  return sealing_ && !sealing_->NotLanded().empty();
}

void CopyRecording::Finish() {
  for (const std::string& path : recorder_.replaced())
    state_.ReplacedFiles.emplace_back(path, recorder_.OwnBefore(path));
  if (!sealing_) return;
  // Each file that did not land because it is not the sealed file is named
  // as the check names it, before the items that failed with it: the run is
  // refused for those. A file whose copy failed otherwise is one of those
  // items, and the run is undone for it as for any failure.
  std::vector<std::string> findings;
  for (const SealProblem& p : sealing_->Findings(run_.files)) {
    state_.outcome.seal_broken = true;
    findings.push_back(SealProblemLine(p));
    run_.log.Line("seal: " + findings.back());
  }
  state_.FailedItems.insert(state_.FailedItems.begin(), findings.begin(), findings.end());
}

void CopyContentFolders(InstallState& state, Platform& platform,
                        const Delivery& delivery) {
  for (std::size_t i = 0; i < state.ContentFolders.size(); ++i) {
    platform.window.Yield();
    CopyContentFolder(state, platform, delivery, static_cast<int>(i));
  }
}

void RegisterCourses(InstallState& state, Platform& platform, const Delivery& delivery) {
  for (std::size_t k = 0; k < state.ModuleNames.size(); ++k) {
    if (!NamesOwnCourseKey(state.ModuleNames[k])) {
      state.FailedItems.push_back("course \"" + ShownName(state.ModuleNames[k]) +
                                  "\" (the name is empty or holds a NUL byte)");
      platform.log.Line(state.FailedItems.back() + ": skipped");
      continue;
    }
    NoteOutcome(state, RegisterModule(platform, state.ModuleNames[k],
                                      state.ModuleStrings[k], state.RepNums[k]));
    CopyAboutDocuments(state, platform, delivery, static_cast<int>(k));
    CopyGlossaryDocument(state, platform, delivery, static_cast<int>(k));
  }
}

void StoreRecord(InstallState& state, Platform& platform, RunJournal& journal,
                 const Delivery& delivery, OthersRead& others) {
  // A broken seal keeps nothing: the undo takes back what was written.
  if (state.outcome.seal_broken ||
      KeepInstallRecord(state, platform, journal, delivery, others))
    return;
  std::string err;
  if (platform.registry.Flush(&err)) {
    platform.log.Line("registry changes stored");
    return;
  }
  // Without a record nothing undoes the copies: they stay, and the run
  // ends as one with failures.
  state.outcome.busy =
      state.outcome.busy || (journal.started() && platform.registry.FlushWasBusy());
  state.FailedItems.push_back("registry changes (" + err + ")");
  platform.log.Line("registry changes could not be stored: " + err);
}

void EndJournal(InstallState& state, Platform& platform, RunJournal& journal) {
  // A broken seal is undone whether or not the copy listed a failure of its
  // own: nothing of a delivery that is not the sealed one stays.
  if (state.AllOrNothing && (!state.FailedItems.empty() || state.outcome.seal_broken) &&
      journal.started()) {
    // Undone as a run killed now would be by the next: one way to undo.
    platform.files.SetCopyObserver(nullptr);
    const UnfinishedRun undone = SettleUnfinishedRun(platform, /*act=*/true);
    platform.log.Line(undone.summary);
    if (!undone.failure.empty()) platform.log.Line("  " + undone.failure);
    state.outcome.undone = undone.found && !undone.finished && undone.failure.empty();
  }
  if (!journal.failure().empty() && journal.started()) {
    platform.log.Line("the journal of this run is incomplete (" + journal.failure() +
                      ")");
  }
}
