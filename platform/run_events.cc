/*
 * Hands out one shared, stateless port that drops every event given to it.
 */
#include "platform/run_events.h"

namespace {

class NoEvents : public RunEvents {
 public:
  void Started(const RunStarted&) override {}
  void Ended(const RunEnded&) override {}
};

}  // namespace

RunEvents& NoRunEvents() {
  static NoEvents events;
  return events;
}
