// A registry tree kept in the REGEDIT4 text format that "regedit /e" writes,
// so a hive can be imported into a real registry and an export read back.
//
// Keys are "[HKEY_LOCAL_MACHINE\...]" sections. A plain string value is
// written "name"="text" (with \\ and \" escapes); every other value (expanded
// strings, numbers, binary, a string with a line break or without its
// terminating zero) as dword: or hex(N): bytes, so every value round-trips
// byte for byte. Key and value names compare case-insensitively, as Windows
// compares them, and keep the case they were created with.
#ifndef PLATFORM_PORTABLE_HIVE_H_
#define PLATFORM_PORTABLE_HIVE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/portable/hive_unicode.h"

struct HiveValue {
  std::string name;  // empty for the default value, "@" in the file
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// Hash and equality of names folded by FoldedChar (platform/case_fold.h).
// Transparent, so a lookup by string_view allocates nothing.
struct FoldedNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const;
};
struct FoldedNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Positions of a key's subkeys or values by name. Only a key with many has
// one: most keys hold a few values and a subkey or two, where a scan is as
// fast and a map per key would triple the memory of a large hive.
using HiveNameIndex =
    std::unordered_map<std::string, std::size_t, FoldedNameHash, FoldedNameEqual>;

class HiveKey {
 public:
  explicit HiveKey(std::string name) : name_(std::move(name)) {}
  HiveKey(const HiveKey&) = delete;
  HiveKey& operator=(const HiveKey&) = delete;
  HiveKey(HiveKey&&) = default;
  HiveKey& operator=(HiveKey&&) = default;

  const std::string& name() const { return name_; }
  // Returns the subkey of that name, or null.
  HiveKey* FindChild(std::string_view name) const;
  // Returns the subkey of that name, created when missing.
  HiveKey* AddChild(std::string_view name, bool* created = nullptr);
  // Removes a subkey and everything below it. Returns false when missing.
  bool RemoveChild(std::string_view name);
  // Returns the value of that name, or null.
  const HiveValue* FindValue(std::string_view name) const;
  // Writes a value, replacing one of the same name in place.
  void SetValue(std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> data);
  // Removes a value. Returns false when missing.
  bool RemoveValue(std::string_view name);

  const std::vector<std::unique_ptr<HiveKey>>& children() const { return children_; }
  const std::vector<HiveValue>& values() const { return values_; }

 private:
  std::string name_;
  std::vector<std::unique_ptr<HiveKey>> children_;
  std::vector<HiveValue> values_;
  std::unique_ptr<HiveNameIndex> child_index_;
  std::unique_ptr<HiveNameIndex> value_index_;
};

class Hive {
 public:
  Hive() : root_("") {}

  // The key at a full path ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), or null.
  HiveKey* FindKey(std::string_view path);
  // The key at a full path, created with every key along it when missing;
  // |created| tells whether the key itself was new. Returns null, creating
  // nothing, for a path with an empty key name.
  HiveKey* CreateKey(std::string_view path, bool* created = nullptr);
  HiveKey& root() { return root_; }
  const HiveKey& root() const { return root_; }

  // Reads a REGEDIT4 text, or an export in the Unicode form (see
  // hive_unicode.h), into this (empty) hive. Returns false, with |err| naming
  // the line, when the text is not a hive.
  bool Parse(std::string_view text, std::string* err);
  // Returns the hive as text in the form it was read in (REGEDIT4 for a new
  // hive), CR LF line ends.
  std::string Write() const;
  HiveForm form() const { return form_; }

 private:
  HiveKey root_;
  HiveForm form_ = HiveForm::kRegedit4;
};

#endif  // PLATFORM_PORTABLE_HIVE_H_
