// The steps of the install's copy run, in the order it takes them
// (startup/install_run.cc): each does one thing to the install state and
// says in it how that went.
#ifndef INSTALL_INSTALL_STEPS_H_
#define INSTALL_INSTALL_STEPS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "install/clear_the_way.h"
#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"
#include "record/install_record.h"
#include "record/run_journal.h"
#include "record/run_lock.h"
#include "seal/delivery_seal.h"
#include "seal/sealed_copies.h"

// Takes the record store's run lock, so that nothing is written, and no
// record read, while another install or uninstall runs; then takes in what
// other runs stored before it. Returns false, with state.outcome.busy set, when
// another run held the lock past the wait. Where the lock cannot be taken at
// all the install goes on, keeping no record (state.outcome.records_off says why).
bool LockForInstall(InstallState& state, Platform& platform, RunLock& lock);

// Whether the run keeps an install record: the lock is held and the
// platform keeps records.
bool KeepsRecords(const InstallState& state, Platform& platform);

// Finishes or undoes a run that was killed midway, before anything is read,
// saying so in the log and the window. Returns false, with the failure
// listed, when it could not be settled: its journal is then all that tells
// how to undo it, and nothing may overwrite it.
bool SettleEarlierRun(InstallState& state, Platform& platform);

// Holds the verified |seal|'s edition to the one installed, and has the
// record keep the seal. Returns false, with the run refused and the failure
// listed, for an older edition that |allow_downgrade| does not let in.
bool TakeSealedEdition(InstallState& state, Platform& platform, const DeliverySeal& seal,
                       bool allow_downgrade);

// Starts the run's journal, into which every change from here on is written
// ahead, when the run keeps records; without one no record is kept
// (state.outcome.records_off says why). Tags what the copies keep aside with the
// journal's token. Returns false, with the run refused and the failure
// listed, for a sealed delivery that gets no journal: a copy that does not
// hold the sealed bytes is found only as it is made, and only a journal
// undoes what came before it.
bool StartJournal(InstallState& state, Platform& platform, RunJournal& journal,
                  bool keeps_records, bool sealed);

// While it lives, every file the copies write goes into state.Record (a file
// that an earlier install of this delivery wrote, and that still holds what
// the delivery ships, is left as it is), an earlier edition's item in the
// way is moved aside (where none of |others| holds it), and with a verified
// seal (|sealed|, may be null) every copy is held to it.
class CopyRecording {
 public:
  CopyRecording(InstallState& state, Platform& run, RunJournal& journal,
                const DeliverySeal* sealed, OthersRead& others);
  ~CopyRecording();
  CopyRecording(const CopyRecording&) = delete;
  CopyRecording& operator=(const CopyRecording&) = delete;

  // Before a copy step of |state|'s run writes |prefix| (its path below the
  // product folder) from |source| (its path below the delivery): the seal is
  // told the source and the record the prefix, and a journal, where one is
  // kept, has |prefix| written ahead, |existed| being asked only then.
  // Returns false, with |why| set, when the journal cannot be kept up: the
  // step then writes nothing. Returns true at once when no copy records.
  static bool Begin(InstallState& state, std::string_view prefix, std::string_view source,
                    bool folder, const std::function<bool()>& existed, std::string* why);

  // A content file held to the seal did not land: the run ends before the
  // registry is touched, and the undo then has files alone to take back.
  bool SealFailed() const;
  // Notes in the state what the copies wrote over, and lists first among
  // the failed items each sealed file that did not land because it is not
  // the sealed file (the run is then refused).
  void Finish();

 private:
  InstallState& state_;
  Platform& run_;
  RecordingObserver recorder_;
  WayClearer clearer_;
  std::optional<SealedCopies> sealing_;
};

// Why a step of |state|'s run could not write ahead into the journal: the
// text every copy step gives the failed item.
std::string JournalFailureText(const InstallState& state);

// Copies every content folder of the manifest, in order, letting the
// window answer before each.
void CopyContentFolders(InstallState& state, Platform& platform,
                        const Delivery& delivery);

// Records each course in the registry, in manifest order, and copies its
// documents after its key. A course whose name addresses no key of its own
// is listed and skipped.
void RegisterCourses(InstallState& state, Platform& platform, const Delivery& delivery);

// Keeps the install record (install/record_keeping.h), or, on a platform
// that keeps none, stores the registry. Keeps nothing of a run whose copy
// broke the seal: it is undone.
void StoreRecord(InstallState& state, Platform& platform, RunJournal& journal,
                 const Delivery& delivery, OthersRead& others);

// Undoes the run, as a run killed now would be by the next, when it is all
// or nothing and an item failed or the seal broke; says when the journal is
// incomplete.
void EndJournal(InstallState& state, Platform& platform, RunJournal& journal);

#endif  // INSTALL_INSTALL_STEPS_H_
