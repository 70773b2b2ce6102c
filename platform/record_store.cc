/*
 * Holds the rules for record names, the defaults for a store without stamps or journal, and the
 * store that keeps nothing. In the defaults, writes report success and loads report that there is
 * nothing.
 */
#include "platform/record_store.h"

#include <algorithm>

bool ValidId(std::string_view id) {
  // With no dot or slash let through, an id cannot lead out of the folder it is joined to: "../a"
  // fails at its first character.
  return !id.empty() && id.size() < 100 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '-';
  });
}

bool ListedAsRecord(std::string_view name, bool plain_folder, bool holds_record) {
  // A plain folder "a-1" without a record is left out, while a link named "a-1" is listed either
  // way.
  return ValidId(name) && (!plain_folder || holds_record);
}

bool RecordStore::SaveStamps(std::string_view, std::string_view, std::string*) {
  return true;
}

bool RecordStore::LoadStamps(std::string_view, std::string*) { return false; }

// A store that keeps no record keeps no journal either.
bool RecordStore::StartJournal(std::string_view, std::string*) { return true; }
bool RecordStore::AddToJournal(std::string_view, bool, std::string*) { return true; }
bool RecordStore::ResumeJournal(std::size_t, std::string*) { return true; }
bool RecordStore::LoadJournal(std::string*, std::string* err) {
  // An empty err is what tells "no journal" from one that cannot be read.
  err->clear();
  return false;
}
bool RecordStore::EndJournal(std::string*) { return true; }

namespace {

class NoStore : public RecordStore {
 public:
  bool Save(std::string_view, std::string_view, std::string_view,
            std::string* err) override {
    *err = "this run keeps no install record";
    return false;
  }
  bool Load(std::string_view, std::string*, bool* missing, std::string* err) override {
    // Tells the caller that the record is absent, not damaged, though err is set as well.
    if (missing) *missing = true;
    *err = "this run keeps no install record";
    return false;
  }
  // Nothing is read or stored, so nothing needs guarding.
  LockState TryLock(std::string*) override { return LockState::kHeld; }
  void Unlock() override {}
  std::vector<std::string> Ids() override { return {}; }
  bool Remove(std::string_view, std::string*) override { return true; }
  std::string Command(std::string_view, EntryCommand) override { return {}; }
};

}  // namespace

RecordStore& NoRecordStore() {
  // Built on the first call and shared by all callers; it has no fields, so runs cannot affect
  // each other through it.
  static NoStore store;
  return store;
}
