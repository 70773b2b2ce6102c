#include "platform/portable/hive_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string Errno(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Reads a whole file. Returns false with |missing| set when it does not exist.
bool ReadFile(const std::string& path, std::string* text, bool* missing,
              std::string* err) {
  *missing = false;
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    *missing = errno == ENOENT;
    *err = Errno("cannot open registry file", path);
    return false;
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = Errno("cannot read registry file", path);
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

bool LoadHive(const std::string& path, Hive* hive, std::string* err) {
  std::string text;
  bool missing = false;
  if (!ReadFile(path, &text, &missing, err)) return missing;
  if (hive->Parse(text, err)) return true;
  *err = "registry file " + path + ", " + *err;
  return false;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces |path| by |text| so that a reader sees the old or the new file,
// never a part, even across a power cut.
bool WriteFileAtomically(const std::string& path, const std::string& text,
                         std::string* err) {
  std::string temp = path + ".XXXXXX";
  ScopedFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    *err = Errno("cannot create a file beside", path);
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  struct stat st;
  // Keep the old file's permissions; a new hive gets the usual 0644.
  ::fchmod(fd.get(), ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644);
  ok = ok && ::fsync(fd.get()) == 0;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *err = Errno("cannot write registry file", path);
    ::unlink(temp.c_str());
    return false;
  }
  ScopedFd dir(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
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
  loaded_ok_ = path_.empty() || LoadHive(path_, &hive_, err);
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
  const std::string lock_path = path_ + ".lock";
  ScopedFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) {
    *err = Errno("cannot open lock file", lock_path);
    return false;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      *err = Errno("cannot lock", lock_path);
      return false;
    }
  }
  // Another run may have stored its changes since this one loaded the hive:
  // start from the file as it is now.
  Hive merged;
  if (!LoadHive(path_, &merged, err)) return false;
  for (Change& change : journal_) {
    HiveKey* key = merged.CreateKey(change.key_path);
    if (key != nullptr && change.set_value) {
      key->SetValue(change.name, change.type, std::move(change.data));
    }
  }
  if (!WriteFileAtomically(path_, merged.Write(), err)) return false;
  ++save_count_;
  journal_.clear();
  hive_ = std::move(merged);
  return true;
}
