// A registry that writes what each change is about to replace into a run's
// journal before it passes the change on: the keys it makes and, the first
// time the run touches a value, what that value held. An undo sets exactly
// that back (record/unfinished_run.h).
//
// Once the journal cannot be kept up, every change is refused (error 5):
// one it did not name could not be undone.
#ifndef RECORD_JOURNALING_REGISTRY_H_
#define RECORD_JOURNALING_REGISTRY_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "record/run_journal.h"

class JournalingRegistry : public Registry {
 public:
  JournalingRegistry(Registry& inner, RunJournal& journal)
      : inner_(inner), journal_(journal) {}

  long OpenKey(RegHandle root, std::string_view subkey, std::uint32_t options,
               std::uint32_t sam, RegHandle* out) override;
  long QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                  std::uint8_t* data, std::uint32_t* size) override {
    return inner_.QueryValue(key, name, type, data, size);
  }
  long CreateKey(RegHandle root, std::string_view subkey, std::string_view key_class,
                 std::uint32_t options, std::uint32_t sam,
                 const RegSecurityAttributes* security, RegHandle* out,
                 std::uint32_t* disposition) override;
  long SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  long DeleteValue(RegHandle key, std::string_view name) override;
  long DeleteKey(RegHandle root, std::string_view subkey) override;
  long QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                    std::uint32_t* values) override {
    return inner_.QueryKeyInfo(key, subkeys, values);
  }
  long CloseKey(RegHandle key) override;
  bool Refresh(std::string* err) override { return inner_.Refresh(err); }
  bool Flush(std::string* err) override { return inner_.Flush(err); }
  bool FlushWasBusy() const override { return inner_.FlushWasBusy(); }

 private:
  // The path below HKEY_LOCAL_MACHINE of an open key; false when unknown.
  bool PathOf(RegHandle key, std::string* path) const;
  // Writes what |name| of the open |key| (at |path|) holds now, the first
  // time this run changes it.
  void NoteValue(RegHandle key, const std::string& path, std::string_view name);
  // Opens the key at |path| to look at it with |sam|: relative to a held
  // handle of the nearest key above it that is known to exist, so that the
  // look is one step rather than a walk from the root (a 64-bit program
  // asking for the 32-bit view walks the path a key at a time).
  long Look(const std::string& path, std::uint32_t sam, ScopedRegKey* out);

  Registry& inner_;
  RunJournal& journal_;
  std::map<RegHandle, std::string> paths_;
  std::set<std::string, std::less<>> known_keys_;  // folded: seen to exist, or made
  std::set<std::string> noted_;                    // folded key path, '\n', folded name
  std::set<std::string, std::less<>> made_keys_;   // folded: made by this run
  // Keys opened by Look to look below, by folded path.
  std::map<std::string, std::unique_ptr<ScopedRegKey>> held_;
};

#endif  // RECORD_JOURNALING_REGISTRY_H_
