/*
 * Moves the lists of a registry step's outcome onto the ends of the state's lists, keeping earlier
 * entries in order.
 */
#include "install/install_state.h"

#include <iterator>

void NoteOutcome(InstallState& state, RegistryOutcome outcome) {
  const auto append = [](auto& to, auto& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()),
              std::make_move_iterator(from.end()));
  };
  append(state.Record.keys, outcome.keys);
  append(state.Record.values, outcome.values);
  append(state.FailedItems, outcome.failed);
}
