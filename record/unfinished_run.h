// A run killed midway leaves its journal (record/run_journal.h) in the
// record store. The next run that takes the run lock settles it before it
// reads any record: a run whose record was stored (or, for an uninstall,
// removed) is finished; any other is undone, so that the machine is as it was
// before that run began: the files it made go, what it replaced comes back,
// the registry values it changed are set back and the keys it made go.
#ifndef RECORD_UNFINISHED_RUN_H_
#define RECORD_UNFINISHED_RUN_H_

#include <string>
#include <vector>

#include "platform/platform.h"

struct UnfinishedRun {
  bool found = false;     // a journal was there
  std::string kind;       // "install", "uninstall" or "repair"
  std::string id;         // the delivery it ran for
  bool finished = false;  // its record was stored or removed: finished forward
  // One line of what was (or would be) done, for the log and the window.
  std::string summary;
  // Why the journal could not be settled (empty: it was, or there was none).
  std::string failure;
};

// Under the run lock, before any record is read: settles the journal a
// killed run left, when there is one, and removes it; with |act| false
// (a check or a verify), only tells what it would do and changes nothing.
// Sets the file system's bounds to the journal's product folder: the caller
// sets its own again afterwards.
UnfinishedRun SettleUnfinishedRun(Platform& platform, bool act);

#endif  // RECORD_UNFINISHED_RUN_H_
