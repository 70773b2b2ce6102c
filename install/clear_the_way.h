// Before an update's copy: where the new edition ships a folder in place of
// a file the earlier edition installed, or a file in place of a folder, the
// earlier edition's own item is moved out of the way first, so that the copy
// can write the new one. The moves are journaled: a run killed later puts
// them back when undone, and removes what was moved once finished.
#ifndef INSTALL_CLEAR_THE_WAY_H_
#define INSTALL_CLEAR_THE_WAY_H_

#include "install/install_state.h"
#include "install/run_journal.h"
#include "platform/platform.h"

// Moves the earlier install's items out of the new edition's way. Only what
// the earlier install of this delivery made, that still holds what it
// installed and that no other installed delivery holds, is moved; anything
// else in the way stays, and the copy names it as not installed. Adds each
// moved file to state.ClearedFiles. Does nothing without a journal
// or without a trusted earlier record in this product folder.
void ClearTheWay(InstallState& state, Platform& platform, RunJournal& journal);

#endif  // INSTALL_CLEAR_THE_WAY_H_
