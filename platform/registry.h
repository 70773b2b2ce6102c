// The registry port, shaped after the code-page (A) calls of advapi32 so that
// the Windows layer is a thin pass-through and the portable layer can be held
// to the same contract.
//
// Texts are bytes in the system's ANSI code page and are C strings: anything
// from a NUL byte on is ignored, as the Windows calls would see it. Results
// are Win32 error codes (kRegOk on success). No member throws except
// std::bad_alloc.
#ifndef PLATFORM_REGISTRY_H_
#define PLATFORM_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A key handle. The predefined root keys carry their Windows values.
using RegHandle = std::uintptr_t;
inline constexpr RegHandle kNoKey = 0;
inline constexpr RegHandle kHkeyLocalMachine = 0x80000002u;

// Result codes.
inline constexpr long kRegOk = 0;
inline constexpr long kRegFileNotFound = 2;
inline constexpr long kRegAccessDenied = 5;
inline constexpr long kRegInvalidHandle = 6;
inline constexpr long kRegInvalidParameter = 87;
inline constexpr long kRegMoreData = 234;

// Value types.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Access rights.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

inline constexpr std::uint32_t kRegOptionNonVolatile = 0;
inline constexpr std::uint32_t kRegCreatedNewKey = 1;
inline constexpr std::uint32_t kRegOpenedExistingKey = 2;

// Windows' limits on key names: each name along a path at most this many
// characters, and at most this many keys deep. Every layer refuses more
// with kRegInvalidParameter.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr int kMaxKeyDepth = 512;

// The fields of a SECURITY_ATTRIBUTES record that the installer sets.
struct RegSecurityAttributes {
  std::uint32_t length = 12;
  const void* security_descriptor = nullptr;  // null: inherit the parent's
  bool inherit_handle = true;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing subkey of |root|. Returns kRegFileNotFound when it is
  // missing, another error code when it cannot be opened; |out| is then kNoKey.
  virtual long OpenKey(RegHandle root, std::string_view subkey, std::uint32_t options,
                       std::uint32_t sam, RegHandle* out) = 0;
  // Reads a value as RegQueryValueExA does: on kRegOk, |type| gets its type,
  // |size| its byte count (a stored terminating zero included) and |data| its
  // bytes; |data| may be null to ask only for the size. Returns kRegMoreData,
  // with |type| and |size| set and |data| undefined, when |size| was too small;
  // kRegFileNotFound for a missing value, which leaves |type| untouched.
  virtual long QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                          std::uint8_t* data, std::uint32_t* size) = 0;
  // Opens a subkey of |root|, creating it and every missing key along the path.
  // |disposition| (may be null) gets kRegCreatedNewKey or kRegOpenedExistingKey.
  // Returns an error code, with |out| left as it was, when that fails.
  virtual long CreateKey(RegHandle root, std::string_view subkey,
                         std::string_view key_class, std::uint32_t options,
                         std::uint32_t sam, const RegSecurityAttributes* security,
                         RegHandle* out, std::uint32_t* disposition) = 0;
  // Writes a value, replacing one of the same name in place. Returns an error
  // code (kRegInvalidHandle, kRegAccessDenied, ...) when nothing was written.
  virtual long SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data) = 0;
  // Removes the value |name| of an open key. Returns kRegFileNotFound when it
  // has none of that name.
  virtual long DeleteValue(RegHandle key, std::string_view name) = 0;
  // Removes the subkey |subkey| of |root| with its values. Returns
  // kRegAccessDenied, removing nothing, when it has subkeys of its own, and
  // kRegFileNotFound when it is missing.
  virtual long DeleteKey(RegHandle root, std::string_view subkey) = 0;
  // Gives how many subkeys and values an open key holds.
  virtual long QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                            std::uint32_t* values) = 0;
  // Closes a handle. Returns kRegInvalidHandle for a handle that is not open.
  virtual long CloseKey(RegHandle key) = 0;
  // Takes in what other programs stored since this registry was opened,
  // keeping this run's own changes. Returns false, with |err| set, when the
  // stored registry cannot be read.
  virtual bool Refresh(std::string* err) = 0;
  // Makes every change so far durable. Returns false, with |err| set, when the
  // changes could not be stored.
  virtual bool Flush(std::string* err) = 0;
  // True when the last Flush failed only because another run held the stored
  // registry past the run's wait: trying again later can succeed.
  virtual bool FlushWasBusy() const { return false; }
};

// Closes a key handle when it goes out of scope.
class ScopedRegKey {
 public:
  explicit ScopedRegKey(Registry& registry) : registry_(registry) {}
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;
  ~ScopedRegKey() {
    if (handle_ != kNoKey) registry_.CloseKey(handle_);
  }
  RegHandle get() const { return handle_; }
  RegHandle* receive() { return &handle_; }

 private:
  Registry& registry_;
  RegHandle handle_ = kNoKey;
};

#endif  // PLATFORM_REGISTRY_H_
