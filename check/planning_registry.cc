/*
 * Answers registry calls by laying the run's recorded changes over a real registry that is opened
 * with read access. A handle is a number that handles_ maps to a path below HKEY_LOCAL_MACHINE, so
 * a caller opens or creates a key before it can query or set values in it. Changes are kept by
 * folded path: Exists, QueryValue and QueryKeyInfo consult them first and turn to the real key
 * where the run has not replaced it. SetValue also appends to the list of planned writes, which
 * Assume leaves alone.
 */
#include "check/planning_registry.h"

#include <algorithm>
#include <cstring>

#include "record/install_record.h"

namespace {

// Texts end at a NUL byte, as the Windows calls read them.
std::string_view CText(std::string_view text) {
  // Without a NUL, find gives npos, the largest size, so the minimum keeps the whole text.
  return text.substr(0, std::min(text.size(), text.find('\0')));
}

// An empty path stands for HKEY_LOCAL_MACHINE itself, so the name is then returned without a
// leading separator.
std::string Join(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "\\" + std::string(name);
}

// "A\B" gives "A", and "A" gives the empty path, which Exists reports as present; that ends the
// climb in CreateKey.
std::string ParentOf(const std::string& path) {
  const std::size_t sep = path.rfind('\\');
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

}  // namespace

PlanningRegistry::~PlanningRegistry() = default;

long PlanningRegistry::PathOf(RegHandle root, std::string_view subkey,
                              std::string* path) const {
  subkey = CText(subkey);
  if (root == kHkeyLocalMachine) {
    path->clear();
  } else if (const auto it = handles_.find(root); it != handles_.end()) {
    *path = it->second;
  } else {
    return kRegInvalidHandle;
  }
  // One trailing separator is tolerated. With two, the one left over yields an empty last part,
  // which the loop rejects.
  if (subkey.ends_with('\\')) subkey.remove_suffix(1);
  if (subkey.empty()) return kRegOk;
  // The limits the real registry holds every path to.
  int depth = path->empty()
                  ? 0
                  : 1 + static_cast<int>(std::count(path->begin(), path->end(), '\\'));
  // Depth counts on from the handle's own path: with a handle at "A\B" the count starts at 2, and
  // subkey "C\D" brings it to 4.
  for (std::string_view rest = subkey;;) {
    const std::size_t sep = rest.find('\\');
    const std::string_view part = rest.substr(0, sep);
    if (part.empty() || part.size() > kMaxKeyNameLength || ++depth > kMaxKeyDepth) {
      return kRegInvalidParameter;
    }
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  *path = Join(*path, subkey);
  return kRegOk;
}

bool PlanningRegistry::Exists(const std::string& path) {
  if (path.empty()) return true;
  // An entry that is neither removed nor made only holds value changes, so whether the key is
  // there is still the real registry's answer.
  if (const auto it = changes_.find(FoldedName(path)); it != changes_.end()) {
    if (!it->second.exists) return false;
    if (it->second.made) return true;
  }
  ScopedRegKey key(real_);
  return real_.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) == kRegOk;
}

std::optional<PlanningRegistry::Value> PlanningRegistry::RealValue(
    const std::string& path, std::string_view name) {
  ScopedRegKey key(real_);
  if (real_.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) != kRegOk)
    return std::nullopt;
  Value value;
  std::uint32_t size = 0;
  // The first call, without a buffer, only asks for the size; the second fetches the bytes, and
  // the last resize trims to the size it reported.
  if (real_.QueryValue(key.get(), name, &value.type, nullptr, &size) != kRegOk)
    return std::nullopt;
  value.data.resize(size);
  if (real_.QueryValue(key.get(), name, &value.type, value.data.data(), &size) != kRegOk)
    return std::nullopt;
  value.data.resize(size);
  return value;
}

// Both counts are zeroed before the key is opened, so QueryKeyInfo can ignore the result: a key
// that cannot be opened counts as empty.
bool PlanningRegistry::RealCounts(const std::string& path, std::uint32_t* subkeys,
                                  std::uint32_t* values) {
  *subkeys = *values = 0;
  ScopedRegKey key(real_);
  return real_.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) == kRegOk &&
         real_.QueryKeyInfo(key.get(), subkeys, values) == kRegOk;
}

RegHandle PlanningRegistry::NewHandle(std::string path) {
  // Numbers only go up, so a closed handle is not mistaken for a later one, and two opens of the
  // same key get separate handles.
  const RegHandle handle = next_handle_++;
  handles_.emplace(handle, std::move(path));
  return handle;
}

void PlanningRegistry::Assume(std::string_view key, std::string_view name,
                              std::string_view text) {
  std::string path;
  // Each key along the path gets an entry, so "A\B" marks "A" and then "A\B". Being marked as
  // made, they exist without the real registry being asked, and values of a real key at the same
  // path are hidden.
  for (std::string_view rest = key; !rest.empty();) {
    const std::size_t sep = rest.find('\\');
    path = Join(path, rest.substr(0, sep));
    Changes& changes = changes_[FoldedName(path)];
    changes.exists = changes.made = true;
    rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
  }
  Value value{kRegSz, std::vector<std::uint8_t>(text.begin(), text.end())};
  // The stored string carries its terminating NUL, so "1.0" is held as 4 bytes.
  value.data.push_back(0);
  changes_[FoldedName(path)].values[FoldedName(name)] = std::move(value);
}

long PlanningRegistry::OpenKey(RegHandle root, std::string_view subkey, std::uint32_t,
                               std::uint32_t, RegHandle* out) {
  *out = kNoKey;
  std::string path;
  if (const long r = PathOf(root, subkey, &path); r != kRegOk) {
    // A malformed path is reported like an absent key when opening, whereas CreateKey and
    // DeleteKey pass the error on.
    return r == kRegInvalidParameter ? kRegFileNotFound : r;
  }
  if (!Exists(path)) return kRegFileNotFound;
  *out = NewHandle(std::move(path));
  return kRegOk;
}

long PlanningRegistry::QueryValue(RegHandle key, std::string_view name,
                                  std::uint32_t* type, std::uint8_t* data,
                                  std::uint32_t* size) {
  const auto handle = handles_.find(key);
  if (handle == handles_.end()) return kRegInvalidHandle;
  const std::string& path = handle->second;
  // A handle can outlive its key: after DeleteKey the number is still known, but the key is not.
  if (!Exists(path)) return kRegFileNotFound;
  name = CText(name);
  // The run's own value, else the real key's, unless the run made the key.
  std::optional<Value> value;
  const auto changes = changes_.find(FoldedName(path));
  if (changes == changes_.end()) {
    value = RealValue(path, name);
  } else if (const auto it = changes->second.values.find(FoldedName(name));
             it != changes->second.values.end()) {
    // An empty optional copied here ends as not found instead of falling back to the real value,
    // which keeps a deleted value deleted.
    value = it->second;
  } else if (!changes->second.made) {
    value = RealValue(path, name);
  }
  if (!value) return kRegFileNotFound;
  *type = value->type;
  const auto bytes = static_cast<std::uint32_t>(value->data.size());
  if (data == nullptr) {
    *size = bytes;
    return kRegOk;
  }
  // With 8 bytes stored and room for 4, nothing is copied, and the size is set to 8 so that the
  // caller can retry.
  if (*size < bytes) {
    *size = bytes;
    return kRegMoreData;
  }
  if (bytes > 0) std::memcpy(data, value->data.data(), bytes);
  *size = bytes;
  return kRegOk;
}

long PlanningRegistry::CreateKey(RegHandle root, std::string_view subkey,
                                 std::string_view, std::uint32_t, std::uint32_t,
                                 const RegSecurityAttributes*, RegHandle* out,
                                 std::uint32_t* disposition) {
  std::string path;
  if (const long r = PathOf(root, subkey, &path); r != kRegOk) return r;
  // Taken before any key is made, since the disposition below must tell whether the key was there
  // beforehand.
  const bool existed = Exists(path);
  if (!existed) {
    // Every key missing along the path is made, the outermost first.
    std::vector<std::string> missing;
    for (std::string at = path; !at.empty() && !Exists(at); at = ParentOf(at)) {
      missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      Changes& changes = changes_[FoldedName(*it)];
      // Resetting the entry drops a removal mark and old value changes, so a key created again
      // after removal starts empty, and made keeps the real key's values from showing through.
      changes = Changes{};
      changes.made = true;
    }
  }
  if (disposition) *disposition = existed ? kRegOpenedExistingKey : kRegCreatedNewKey;
  *out = NewHandle(std::move(path));
  return kRegOk;
}

long PlanningRegistry::SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                                std::span<const std::uint8_t> data) {
  const auto handle = handles_.find(key);
  if (handle == handles_.end()) return kRegInvalidHandle;
  const std::string& path = handle->second;
  if (!Exists(path)) return kRegInvalidHandle;
  name = CText(name);
  Value value{type, std::vector<std::uint8_t>(data.begin(), data.end())};
  changes_[FoldedName(path)].values[FoldedName(name)] = value;
  // Finds an earlier write of the same value. Writing "X", "Y" and then "X" again updates the
  // first planned write in place, keeping two entries in their first order.
  const std::string index = FoldedName(path) + "\n" + FoldedName(name);
  if (const auto it = write_index_.find(index); it != write_index_.end()) {
    writes_[it->second].type = type;
    writes_[it->second].data = std::move(value.data);
  } else {
    write_index_.emplace(index, writes_.size());
    writes_.push_back({path, std::string(name), type, std::move(value.data)});
  }
  return kRegOk;
}

long PlanningRegistry::DeleteValue(RegHandle key, std::string_view name) {
  const auto handle = handles_.find(key);
  if (handle == handles_.end()) return kRegInvalidHandle;
  std::uint32_t type = 0, size = 0;
  // Serves as the existence test across recorded and real values, so deleting the same value twice
  // reports not found the second time.
  if (QueryValue(key, name, &type, nullptr, &size) != kRegOk) return kRegFileNotFound;
  changes_[FoldedName(handle->second)].values[FoldedName(CText(name))] = std::nullopt;
  return kRegOk;
}

long PlanningRegistry::DeleteKey(RegHandle root, std::string_view subkey) {
  std::string path;
  if (const long r = PathOf(root, subkey, &path); r != kRegOk) return r;
  if (path.empty() || !Exists(path)) return kRegFileNotFound;
  const RegHandle handle = NewHandle(path);
  std::uint32_t subkeys = 0, values = 0;
  QueryKeyInfo(handle, &subkeys, &values);
  CloseKey(handle);
  // A key that still has subkeys is refused; values alone do not prevent removal.
  if (subkeys > 0) return kRegAccessDenied;
  // A key the run made is simply gone again; a real one is marked removed.
  const auto own = changes_.find(FoldedName(path));
  if (own != changes_.end() && own->second.made) {
    changes_.erase(own);
  } else {
    Changes removed;
    removed.exists = false;
    changes_[FoldedName(path)] = std::move(removed);
  }
  return kRegOk;
}

long PlanningRegistry::QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                                    std::uint32_t* values) {
  const auto handle = handles_.find(key);
  if (handle == handles_.end()) return kRegInvalidHandle;
  const std::string path = handle->second;
  if (!Exists(path)) return kRegFileNotFound;
  const std::string folded = FoldedName(path);
  const auto own = changes_.find(folded);
  const bool made = own != changes_.end() && own->second.made;
  std::uint32_t real_subkeys = 0, real_values = 0;
  if (!made) RealCounts(path, &real_subkeys, &real_values);
  // Signed 64-bit totals let the adjustments below go under zero without wrapping; the results are
  // clamped at the end.
  std::int64_t keys = real_subkeys, count = real_values;
  if (own != changes_.end()) {
    for (const auto& [name, value] : own->second.values) {
      // Compares each changed value with the real key. From 3 real values, overwriting one adds 0,
      // adding a new one adds 1 and deleting one takes 1 away, leaving 3.
      const bool was = !made && RealValue(path, name).has_value();
      count += (value.has_value() ? 1 : 0) - (was ? 1 : 0);
    }
  }
  // The run's own keys directly below: made ones count, removed real ones not.
  const std::string prefix = folded.empty() ? "" : folded + "\\";
  for (const auto& [child, changes] : changes_) {
    // Keeps direct children only: below "A", "A\B" passes and "A\B\C" does not. The size test
    // matters for the root, whose prefix is empty and would match its own entry.
    if (!child.starts_with(prefix) || child.size() == prefix.size() ||
        child.find('\\', prefix.size()) != std::string::npos) {
      continue;
    }
    if (changes.exists && changes.made) {
      ScopedRegKey real_key(real_);
      // A made key that also exists in the real registry is already in the real count, so it is
      // added only when the parent was made by the run or the real key cannot be opened.
      if (made || real_.OpenKey(kHkeyLocalMachine, child, 0, kKeyRead,
                                real_key.receive()) != kRegOk) {
        ++keys;
      }
    } else if (!changes.exists) {
      --keys;
    }
  }
  *subkeys = static_cast<std::uint32_t>(std::max<std::int64_t>(keys, 0));
  *values = static_cast<std::uint32_t>(std::max<std::int64_t>(count, 0));
  return kRegOk;
}

// Only the handle is forgotten; changes recorded through it stay. Closing it a second time reports
// an invalid handle.
long PlanningRegistry::CloseKey(RegHandle key) {
  return handles_.erase(key) == 1 ? kRegOk : kRegInvalidHandle;
}

// Succeeds at once, since changes live in memory and there is nothing to push to the real
// registry.
bool PlanningRegistry::Flush(std::string*) { return true; }
