/*
 * Registry calls are answered here from an in-memory key tree, which is loaded from a hive file
 * and written back to it. A handle stands for a full path plus access rights and caches a pointer
 * into the tree; that pointer is dropped whenever the tree is replaced or a key is removed, and is
 * looked up again by path on next use. Changes go to the tree at once and are also noted in a
 * journal, which a flush or the destructor stores. If the file's text has changed since it was
 * last read, the journal is replayed onto the new contents first, so changes by other runs are
 * kept.
 */
#include "platform/portable/hive_registry.h"

#include <algorithm>
#include <utility>

#include "platform/portable/hive_file.h"

namespace {

// A read-only registry refuses to open a key with either of these rights. CreateKey refuses there
// too, so no handle can pass the kKeySetValue check, and SetValue and DeleteValue need no
// read-only test of their own.
constexpr std::uint32_t kWriteRights = kKeySetValue | kKeyCreateSubKey;
// (Each key of the hive file names its whole path, so without Windows'
// bound on the depth one course name of nested keys would write a file that
// grows with the square of its depth.)
constexpr long kRegKeyDeleted = 1018;

// An empty result means the handle is not a predefined root this layer knows; ResolvePath then
// looks for it among the open handles.
std::string_view RootName(RegHandle root) {
  return root == kHkeyLocalMachine ? "HKEY_LOCAL_MACHINE" : "";
}

// The Windows calls stop at a NUL byte; so does this layer.
std::string_view CString(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

HiveRegistry::HiveRegistry(std::string path, bool read_only)
    : path_(std::move(path)), read_only_(read_only) {}

// A failed store cannot be reported from here, so a caller that needs to know the outcome calls
// Flush first.
HiveRegistry::~HiveRegistry() {
  std::string err;
  if (!journal_.empty()) Store(&err);
}

// On failure the hive is left empty and loaded_ok_ false, which makes Store refuse to overwrite a
// file that could not be read. An empty path means a registry in memory only.
bool HiveRegistry::Load(std::string* err) {
  ReplaceHive(Hive());
  loaded_ok_ = path_.empty() || LoadHiveFile(path_, &hive_, err, &file_text_);
  if (!loaded_ok_) ReplaceHive(Hive());
  return loaded_ok_;
}

void HiveRegistry::ReplaceHive(Hive hive) {
  hive_ = std::move(hive);
  // The cached pointers led into the old tree and would dangle; KeyOf finds each key again by its
  // path.
  for (auto& [handle, open] : handles_) open.key = nullptr;
}

// Joins a root or open handle and a subkey into one full path. With a handle on
// "HKEY_LOCAL_MACHINE\SOFTWARE" and the subkey "A\B\", depth starts at 1, reaches 3, and the
// result is "HKEY_LOCAL_MACHINE\SOFTWARE\A\B".
long HiveRegistry::ResolvePath(RegHandle root, std::string_view subkey,
                               std::string* path) const {
  subkey = CString(subkey);
  if (const std::string_view name = RootName(root); !name.empty()) {
    *path = std::string(name);
  } else if (const auto it = handles_.find(root); it != handles_.end()) {
    *path = *it->second.path;
  } else {
    return kRegInvalidHandle;
  }
  // Just one trailing backslash is forgiven; a second leaves an empty part, which the loop
  // rejects.
  if (subkey.ends_with('\\')) subkey.remove_suffix(1);
  if (subkey.empty()) return kRegOk;
  int depth = static_cast<int>(std::count(path->begin(), path->end(), '\\'));
  for (std::string_view rest = subkey;;) {
    const std::size_t sep = rest.find('\\');
    const std::string_view part = rest.substr(0, sep);
    if (part.empty() || part.size() > kMaxKeyNameLength) return kRegInvalidParameter;
    if (++depth > kMaxKeyDepth) return kRegInvalidParameter;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  *path += '\\';
  *path += subkey;
  return kRegOk;
}

RegHandle HiveRegistry::NewHandle(KeyPath path, std::uint32_t sam, HiveKey* key) {
  const RegHandle handle = next_handle_;
  next_handle_ += 4;
  handles_.emplace(handle, OpenHandle{std::move(path), sam, key});
  return handle;
}

// Returns null when the path is no longer in the tree, which callers report as kRegKeyDeleted. A
// key created again at the same path is found by old handles too.
HiveKey* HiveRegistry::KeyOf(OpenHandle& handle) {
  if (handle.key == nullptr) handle.key = hive_.FindKey(*handle.path);
  return handle.key;
}

long HiveRegistry::OpenKey(RegHandle root, std::string_view subkey, std::uint32_t,
                           std::uint32_t sam, RegHandle* out) {
  *out = kNoKey;
  std::string path;
  if (long r = ResolvePath(root, subkey, &path); r != kRegOk) {
    // A malformed path cannot name an existing key, so it counts as not found; an invalid handle
    // keeps its own error.
    return r == kRegInvalidParameter ? kRegFileNotFound : r;
  }
  HiveKey* key = hive_.FindKey(path);
  if (key == nullptr) return kRegFileNotFound;
  if (read_only_ && (sam & kWriteRights) != 0) return kRegAccessDenied;
  *out = NewHandle(std::make_shared<const std::string>(std::move(path)), sam, key);
  return kRegOk;
}

long HiveRegistry::QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return kRegInvalidHandle;
  if ((it->second.sam & kKeyQueryValue) == 0) return kRegAccessDenied;
  const HiveKey* hive_key = KeyOf(it->second);
  if (hive_key == nullptr) return kRegKeyDeleted;
  const HiveValue* value = hive_key->FindValue(CString(name));
  if (value == nullptr) return kRegFileNotFound;
  // The type is filled in even when the buffer is absent or too small. For a 10-byte value and
  // *size of 4, the caller gets the type, *size set to 10 and kRegMoreData, with no data copied.
  if (type) *type = value->type;
  const auto needed = static_cast<std::uint32_t>(value->data.size());
  if (data == nullptr) {
    if (size) *size = needed;
    return kRegOk;
  }
  if (size == nullptr) return kRegInvalidParameter;
  if (*size < needed) {
    *size = needed;
    return kRegMoreData;
  }
  std::copy(value->data.begin(), value->data.end(), data);
  *size = needed;
  return kRegOk;
}

long HiveRegistry::CreateKey(RegHandle root, std::string_view subkey, std::string_view,
                             std::uint32_t, std::uint32_t sam,
                             const RegSecurityAttributes*, RegHandle* out,
                             std::uint32_t* disposition) {
  std::string path;
  if (long r = ResolvePath(root, subkey, &path); r != kRegOk) return r;
  if (read_only_) return kRegAccessDenied;
  bool created = false;
  HiveKey* key = hive_.CreateKey(path, &created);
  if (key == nullptr) return kRegInvalidParameter;
  auto shared = std::make_shared<const std::string>(std::move(path));
  // One entry covers the parents made along the way, since replaying it creates the whole path
  // again. Opening an existing key changes nothing and is not journaled.
  if (created) journal_.push_back(Change{shared, ChangeKind::kKeyCreated, {}, {}});
  if (disposition) *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
  *out = NewHandle(std::move(shared), sam, key);
  return kRegOk;
}

long HiveRegistry::SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                            std::span<const std::uint8_t> data) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return kRegInvalidHandle;
  if ((it->second.sam & kKeySetValue) == 0) return kRegAccessDenied;
  HiveKey* hive_key = KeyOf(it->second);
  if (hive_key == nullptr) return kRegKeyDeleted;
  const std::string_view value_name = CString(name);
  hive_key->SetValue(value_name, type,
                     std::vector<std::uint8_t>(data.begin(), data.end()));
  // The entry holds the name without the data: Replay takes the data from the tree, so two sets of
  // one name both store the latest.
  journal_.push_back(
      Change{it->second.path, ChangeKind::kValueSet, std::string(value_name), {}});
  return kRegOk;
}

long HiveRegistry::DeleteValue(RegHandle key, std::string_view name) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return kRegInvalidHandle;
  if ((it->second.sam & kKeySetValue) == 0) return kRegAccessDenied;
  HiveKey* hive_key = KeyOf(it->second);
  if (hive_key == nullptr) return kRegKeyDeleted;
  const std::string_view value_name = CString(name);
  const HiveValue* seen = hive_key->FindValue(value_name);
  if (seen == nullptr) return kRegFileNotFound;
  // The value is copied before its removal, because |seen| points into the key. Replay compares
  // the copy with what the file then holds.
  Change change{
      it->second.path, ChangeKind::kValueDeleted, std::string(value_name), {*seen}};
  hive_key->RemoveValue(value_name);
  journal_.push_back(std::move(change));
  return kRegOk;
}

long HiveRegistry::DeleteKey(RegHandle root, std::string_view subkey) {
  std::string path;
  if (long r = ResolvePath(root, subkey, &path); r != kRegOk) {
    return r == kRegInvalidParameter ? kRegFileNotFound : r;
  }
  const std::size_t sep = path.rfind('\\');
  if (sep == std::string::npos) return kRegAccessDenied;  // a root key stays
  if (read_only_) return kRegAccessDenied;
  HiveKey* key = hive_.FindKey(path);
  if (key == nullptr) return kRegFileNotFound;
  // Only a key without subkeys can be deleted; its values go with it.
  if (!key->children().empty()) return kRegAccessDenied;
  HiveKey* parent = hive_.FindKey(std::string_view(path).substr(0, sep));
  // Copied now, since RemoveChild destroys the key and its values.
  std::vector<HiveValue> seen = key->values();
  if (parent == nullptr || !parent->RemoveChild(std::string_view(path).substr(sep + 1))) {
    return kRegFileNotFound;
  }
  // Handles keep pointers into the hive: each looks its key up again, and
  // one of the removed key finds it gone.
  for (auto& [handle, open] : handles_) open.key = nullptr;
  journal_.push_back(Change{std::make_shared<const std::string>(std::move(path)),
                            ChangeKind::kKeyDeleted,
                            {},
                            std::move(seen)});
  return kRegOk;
}

long HiveRegistry::QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                                std::uint32_t* values) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return kRegInvalidHandle;
  if ((it->second.sam & kKeyQueryValue) == 0) return kRegAccessDenied;
  const HiveKey* hive_key = KeyOf(it->second);
  if (hive_key == nullptr) return kRegKeyDeleted;
  if (subkeys) *subkeys = static_cast<std::uint32_t>(hive_key->children().size());
  if (values) *values = static_cast<std::uint32_t>(hive_key->values().size());
  return kRegOk;
}

long HiveRegistry::CloseKey(RegHandle key) {
  return handles_.erase(key) == 1 ? kRegOk : kRegInvalidHandle;
}

bool HiveRegistry::Flush(std::string* err) { return Store(err); }

// Returns true at once when there is nothing to store. Otherwise the callback below runs while
// UpdateHiveFile holds the file's lock, so no other run using that lock can store between the
// comparison and the write.
bool HiveRegistry::Store(std::string* err) {
  busy_ = false;
  if (journal_.empty() || path_.empty()) {
    journal_.clear();
    return true;
  }
  if (!loaded_ok_) {
    *err = "the registry file " + path_ + " was not readable, so it is left as it was";
    return false;
  }
  std::string written;
  const bool stored = UpdateHiveFile(
      path_,
      [this](const std::optional<std::string>& now, std::string* next,
             std::string* update_err) {
        // Another run may have stored its changes since this one read the
        // file: the journal is then replayed onto the file as it is now.
        if (!Rebase(now, update_err)) return false;
        *next = hive_.Write();
        return true;
      },
      &written, err, lock_wait_, &busy_);
  // The journal is kept on failure, so a later Flush can try the same changes again.
  if (!stored) return false;
  ++save_count_;
  journal_.clear();
  file_text_ = std::move(written);
  return true;
}

bool HiveRegistry::Rebase(const std::optional<std::string>& now, std::string* err) {
  // Equal text, or a file missing both times, means hive_ already is that file plus the journal.
  // If the file has since vanished, the journal is replayed onto an empty hive.
  if (now == file_text_) return true;
  Hive merged;
  if (now && !merged.Parse(*now, err)) {
    *err = "registry file " + path_ + ", " + *err;
    return false;
  }
  // Must come before ReplaceHive, because Replay reads the values to set from the current hive_.
  Replay(merged);
  ReplaceHive(std::move(merged));
  file_text_ = now;
  return true;
}

// Takes in what other runs have stored without writing anything. Pending changes survive through
// Rebase; without them the freshly read tree is simply adopted.
bool HiveRegistry::Refresh(std::string* err) {
  if (path_.empty()) return true;
  Hive read;
  std::optional<std::string> now;
  if (!LoadHiveFile(path_, &read, err, &now)) {
    // Nothing this run writes may then replace the file.
    loaded_ok_ = false;
    return false;
  }
  loaded_ok_ = true;
  if (journal_.empty()) {
    ReplaceHive(std::move(read));
    file_text_ = std::move(now);
    return true;
  }
  return Rebase(now, err);
}

namespace {

// The order of values does not matter. Names are unique within a key, so equal sizes and a match
// for each value of |a| are enough.
bool SameValues(const std::vector<HiveValue>& a, const std::vector<HiveValue>& b) {
  if (a.size() != b.size()) return false;
  const FoldedNameEqual same_name;
  return std::all_of(a.begin(), a.end(), [&](const HiveValue& v) {
    return std::any_of(b.begin(), b.end(), [&](const HiveValue& w) {
      return same_name(v.name, w.name) && v.type == w.type && v.data == w.data;
    });
  });
}

}  // namespace

// Entries are applied in the order they were made, so a key created and later deleted goes through
// both steps on |base| as well.
void HiveRegistry::Replay(Hive& base) {
  for (const Change& change : journal_) {
    const std::string& path = *change.key_path;
    switch (change.kind) {
      case ChangeKind::kKeyCreated:
        base.CreateKey(path);
        break;
      case ChangeKind::kValueSet: {
        // Created rather than looked up, as another run may have removed the key meanwhile.
        HiveKey* key = base.CreateKey(path);
        const HiveKey* mine = hive_.FindKey(path);
        // Null when this run has since deleted the value or its key; nothing is set then.
        const HiveValue* value = mine ? mine->FindValue(change.name) : nullptr;
        if (key && value) key->SetValue(change.name, value->type, value->data);
        break;
      }
      case ChangeKind::kValueDeleted:
        // Only what this run checked goes: another run's newer text stays.
        if (HiveKey* key = base.FindKey(path)) {
          const HiveValue* now = key->FindValue(change.name);
          if (now && SameValues({*now}, change.seen)) key->RemoveValue(change.name);
        }
        break;
      case ChangeKind::kKeyDeleted: {
        // A key that has gained subkeys or values meanwhile stays.
        const std::size_t sep = path.rfind('\\');
        // |sep| is always found, because DeleteKey refuses a root key before journaling.
        HiveKey* key = base.FindKey(path);
        HiveKey* parent = base.FindKey(std::string_view(path).substr(0, sep));
        if (key && parent && key->children().empty() &&
            SameValues(key->values(), change.seen)) {
          parent->RemoveChild(std::string_view(path).substr(sep + 1));
        }
        break;
      }
    }
  }
}
