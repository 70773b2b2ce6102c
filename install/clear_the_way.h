// Where a new edition ships a folder in place of a file the earlier edition
// installed, or a file in place of a folder, the earlier edition's own item
// is moved out of the way as the copy comes to that name, so that the copy
// can write the new one. The moves are journaled: a run killed later puts
// them back when undone, and removes what was moved once finished.
#ifndef INSTALL_CLEAR_THE_WAY_H_
#define INSTALL_CLEAR_THE_WAY_H_

#include <memory>
#include <string>

#include "install/install_state.h"
#include "platform/platform.h"
#include "record/other_records.h"
#include "record/run_journal.h"

class WayClearer {
 public:
  // |others| is read at the first name in the way, and kept for the run.
  WayClearer(InstallState& state, Platform& platform, RunJournal& journal,
             OthersRead& others);
  ~WayClearer();
  WayClearer(const WayClearer&) = delete;
  WayClearer& operator=(const WayClearer&) = delete;

  // The copy is about to write |path| (below the product folder) as a folder
  // (|folder|) or a file where an item of the other kind stands. Moves it out
  // of the way only when the earlier install of this delivery made it, it
  // still holds what that install wrote, and no other installed delivery
  // holds it; anything else stays, and the copy names it as not installed.
  // Adds each moved file to state.ClearedFiles. Returns whether it was moved.
  // Does nothing without a journal or a trusted earlier record here.
  bool Clear(const std::string& path, bool folder);

 private:
  struct Parts;
  InstallState& state_;
  Platform& platform_;
  RunJournal& journal_;
  OthersRead& others_;
  std::unique_ptr<Parts> parts_;
};

#endif  // INSTALL_CLEAR_THE_WAY_H_
