#include "platform/portable/hive_registry.h"

#include <utility>

#include "platform/portable/hive_file.h"

namespace {

constexpr std::uint32_t kWriteRights = kKeySetValue | kKeyCreateSubKey;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr long kRegKeyDeleted = 1018;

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

HiveRegistry::~HiveRegistry() {
  std::string err;
  if (!journal_.empty()) Store(&err);
}

bool HiveRegistry::Load(std::string* err) {
  hive_ = Hive();
  loaded_ok_ = path_.empty() || LoadHiveFile(path_, &hive_, err);
  if (!loaded_ok_) hive_ = Hive();
  return loaded_ok_;
}

long HiveRegistry::ResolvePath(RegHandle root, std::string_view subkey,
                               std::string* path) const {
  subkey = CString(subkey);
  if (const std::string_view name = RootName(root); !name.empty()) {
    *path = std::string(name);
  } else if (const auto it = handles_.find(root); it != handles_.end()) {
    *path = it->second.path;
  } else {
    return kRegInvalidHandle;
  }
  if (subkey.ends_with('\\')) subkey.remove_suffix(1);
  if (subkey.empty()) return kRegOk;
  for (std::string_view rest = subkey;;) {
    const std::size_t sep = rest.find('\\');
    const std::string_view part = rest.substr(0, sep);
    if (part.empty() || part.size() > kMaxKeyNameLength) return kRegInvalidParameter;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  *path += '\\';
  *path += subkey;
  return kRegOk;
}

RegHandle HiveRegistry::NewHandle(std::string path, std::uint32_t sam) {
  const RegHandle handle = next_handle_;
  next_handle_ += 4;
  handles_.emplace(handle, OpenHandle{std::move(path), sam});
  return handle;
}

long HiveRegistry::OpenKey(RegHandle root, std::string_view subkey, std::uint32_t,
                           std::uint32_t sam, RegHandle* out) {
  *out = kNoKey;
  std::string path;
  if (long r = ResolvePath(root, subkey, &path); r != kRegOk) {
    return r == kRegInvalidParameter ? kRegFileNotFound : r;
  }
  if (hive_.FindKey(path) == nullptr) return kRegFileNotFound;
  if (read_only_ && (sam & kWriteRights) != 0) return kRegAccessDenied;
  *out = NewHandle(std::move(path), sam);
  return kRegOk;
}

long HiveRegistry::QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* size) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return kRegInvalidHandle;
  if ((it->second.sam & kKeyQueryValue) == 0) return kRegAccessDenied;
  const HiveKey* hive_key = hive_.FindKey(it->second.path);
  if (hive_key == nullptr) return kRegKeyDeleted;
  const HiveValue* value = hive_key->FindValue(CString(name));
  if (value == nullptr) return kRegFileNotFound;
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
  const bool existed = hive_.FindKey(path) != nullptr;
  if (hive_.CreateKey(path) == nullptr) return kRegInvalidParameter;
  if (!existed) journal_.push_back(Change{path, false, {}, 0, {}});
  if (disposition) *disposition = existed ? kRegOpenedExistingKey : kRegCreatedNewKey;
  *out = NewHandle(std::move(path), sam);
  return kRegOk;
}

long HiveRegistry::SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                            std::span<const std::uint8_t> data) {
  const auto it = handles_.find(key);
  if (it == handles_.end()) return kRegInvalidHandle;
  if ((it->second.sam & kKeySetValue) == 0) return kRegAccessDenied;
  HiveKey* hive_key = hive_.FindKey(it->second.path);
  if (hive_key == nullptr) return kRegKeyDeleted;
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  const std::string_view value_name = CString(name);
  hive_key->SetValue(value_name, type, bytes);
  journal_.push_back(
      Change{it->second.path, true, std::string(value_name), type, std::move(bytes)});
  return kRegOk;
}

long HiveRegistry::CloseKey(RegHandle key) {
  return handles_.erase(key) == 1 ? kRegOk : kRegInvalidHandle;
}

bool HiveRegistry::Flush(std::string* err) { return Store(err); }

bool HiveRegistry::Store(std::string* err) {
  if (journal_.empty() || path_.empty()) {
    journal_.clear();
    return true;
  }
  if (!loaded_ok_) {
    *err = "the registry file " + path_ + " was not readable, so it is left as it was";
    return false;
  }
  // Another run may have stored its changes since this one loaded the hive:
  // the journal is replayed onto the file as it is now.
  Hive merged;
  const bool stored = UpdateHiveFile(
      path_,
      [this](Hive& hive) {
        for (const Change& change : journal_) {
          HiveKey* key = hive.CreateKey(change.key_path);
          if (key != nullptr && change.set_value) {
            key->SetValue(change.name, change.type, change.data);
          }
        }
      },
      &merged, err);
  if (!stored) return false;
  ++save_count_;
  journal_.clear();
  hive_ = std::move(merged);
  return true;
}
