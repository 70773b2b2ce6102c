// The registry port on a hive file (see hive.h).
//
// The hive is read once when the registry is opened. Changes are kept in
// memory and in a journal; Flush stores them: under an exclusive lock on
// "<hive>.lock" it reads the file again, replays the journal onto it and
// replaces the file atomically (temporary file, flush to disk, rename). So a
// run writes the file once however many values it sets, the file is always a
// whole hive, and two runs at once keep each other's writes. A deletion is
// replayed only onto what this run saw when it deleted: a value that another
// run has set meanwhile, or a key that has gained values or subkeys, stays.
#ifndef PLATFORM_PORTABLE_HIVE_REGISTRY_H_
#define PLATFORM_PORTABLE_HIVE_REGISTRY_H_

#include <memory>
#include <optional>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/portable/hive.h"
#include "platform/registry.h"

class HiveRegistry : public Registry {
 public:
  // |path| empty: a hive in memory that is never stored. |read_only|: every
  // create and every open for writing is refused with kRegAccessDenied, as
  // for a user without rights under HKEY_LOCAL_MACHINE.
  explicit HiveRegistry(std::string path, bool read_only = false);
  // Stores pending changes; a failure here is lost, so callers Flush first.
  ~HiveRegistry() override;
  // How long Flush waits for another run's hold on the file's lock.
  void SetLockWait(std::chrono::milliseconds wait) { lock_wait_ = wait; }

  // Reads the hive file; a missing file is an empty hive. Returns false, with
  // |err| set, when the file cannot be read or is not a hive; every key then
  // reads as missing and Flush refuses to overwrite the file.
  bool Load(std::string* err);

  long OpenKey(RegHandle root, std::string_view subkey, std::uint32_t options,
               std::uint32_t sam, RegHandle* out) override;
  long QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                  std::uint8_t* data, std::uint32_t* size) override;
  long CreateKey(RegHandle root, std::string_view subkey, std::string_view key_class,
                 std::uint32_t options, std::uint32_t sam,
                 const RegSecurityAttributes* security, RegHandle* out,
                 std::uint32_t* disposition) override;
  long SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  long DeleteValue(RegHandle key, std::string_view name) override;
  long DeleteKey(RegHandle root, std::string_view subkey) override;
  long QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                    std::uint32_t* values) override;
  long CloseKey(RegHandle key) override;
  bool Refresh(std::string* err) override;
  bool Flush(std::string* err) override;
  bool FlushWasBusy() const override { return busy_; }

  // How many times the hive file has been written.
  int save_count() const { return save_count_; }
  // How many handles are open (for tests of handle hygiene).
  std::size_t open_handles() const { return handles_.size(); }
  const Hive& hive() const { return hive_; }

 private:
  // A key's full path from the root key, "\" joined; shared by its handle
  // and the journal's entries for it.
  using KeyPath = std::shared_ptr<const std::string>;
  struct OpenHandle {
    KeyPath path;
    std::uint32_t sam;
    HiveKey* key;  // null until looked up; reset by ReplaceHive
  };
  // A key created or a value written by this run. A value's data is read
  // from hive_ when the journal is replayed: the last write of each is what
  // counts.
  enum class ChangeKind { kKeyCreated, kValueSet, kValueDeleted, kKeyDeleted };
  struct Change {
    KeyPath key_path;
    ChangeKind kind;
    std::string name;  // of the value
    // A deletion's: the values it removed, as this run saw them.
    std::vector<HiveValue> seen;
  };

  // Stores the journal; Flush without the checks of a caller.
  bool Store(std::string* err);
  // Forms the full path of |subkey| below |root|. Returns an error code.
  long ResolvePath(RegHandle root, std::string_view subkey, std::string* path) const;
  RegHandle NewHandle(KeyPath path, std::uint32_t sam, HiveKey* key);
  // The hive key a handle stands for, or null when it is gone.
  HiveKey* KeyOf(OpenHandle& handle);
  // Makes |hive| this run's hive; every handle looks its key up again.
  void ReplaceHive(Hive hive);
  // Replays the journal onto |base| (the file as another run left it).
  void Replay(Hive& base);
  // Makes the file's text |now| this run's base, with the journal replayed
  // onto it. Returns false, with |err| set, when |now| is no hive.
  bool Rebase(const std::optional<std::string>& now, std::string* err);

  std::string path_;
  bool read_only_;
  bool loaded_ok_ = true;
  // The file's bytes when it was read or last written: while the file still
  // holds them, hive_ is exactly the file plus the journal.
  std::optional<std::string> file_text_;
  Hive hive_;
  std::unordered_map<RegHandle, OpenHandle> handles_;
  RegHandle next_handle_ = 0x100;
  std::vector<Change> journal_;
  int save_count_ = 0;
  std::chrono::milliseconds lock_wait_ = std::chrono::minutes(5);
  bool busy_ = false;  // the last store waited past lock_wait_
};

#endif  // PLATFORM_PORTABLE_HIVE_REGISTRY_H_
