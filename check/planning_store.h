// A record store that reads the real one and keeps what would be stored: the
// install's record and the removals become part of the delivery check's
// plan. It takes no lock and writes nothing.
#ifndef CHECK_PLANNING_STORE_H_
#define CHECK_PLANNING_STORE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/record_store.h"

class PlanningStore : public RecordStore {
 public:
  explicit PlanningStore(RecordStore& real) : real_(real) {}

  // The id of the record the run would store; empty when it stores none.
  const std::string& saved_id() const { return saved_id_; }

  bool Save(std::string_view id, std::string_view, std::string_view,
            std::string*) override {
    saved_id_ = id;
    return true;
  }
  // A check changes nothing another run could see, so it holds no lock: it
  // may read a record another run is about to replace, and says no more
  // than that run would have found.
  LockState TryLock(std::string*) override { return LockState::kHeld; }
  void Unlock() override {}
  bool Load(std::string_view id, std::string* text, bool* missing,
            std::string* err) override {
    return real_.Load(id, text, missing, err);
  }
  std::vector<std::string> Ids() override { return real_.Ids(); }
  bool Remove(std::string_view, std::string*) override { return true; }
  std::string Command(std::string_view id, EntryCommand run) override {
    return real_.Command(id, run);
  }

 private:
  RecordStore& real_;
  std::string saved_id_;
};

#endif  // CHECK_PLANNING_STORE_H_
