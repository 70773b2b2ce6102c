/*
 * Checks an install record line by line against the places its delivery's install may write to,
 * and stops at the first line that falls outside. Paths are tested for staying below their folder;
 * registry keys and values are matched against the product's key, the installer's own key and the
 * uninstall entry, by small predicates that compare folded names. Nothing is changed or opened
 * here: the verdict rests on the record's text and the expected id alone.
 */
#include "record/record_trust.h"

#include "manifest/install_paths.h"
#include "registry/module_registration.h"
#include "registry/product.h"
#include "registry/uninstall_entry.h"

namespace {

bool SameKey(std::string_view a, std::string_view b) {
  return FoldedName(a) == FoldedName(b);
}

// Key names joined by "\\", none of them empty, and no NUL byte.
bool IsKeyPath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  // The bound is <= so that a trailing backslash is caught: for "a\" the second round starts at 2,
  // the size, finds an empty part and fails, while for "a" |start| becomes 2, past the size of 1,
  // and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end == start) return false;  // an empty part
    start = end + 1;
  }
  return true;
}

// A course's Modules key: the product's key, the course name (which may nest
// keys, but never reaches up or holds an empty part), then "Modules".
bool IsCourseKey(std::string_view key) {
  const std::string prefix = std::string(ProductRegistryPath) + "\\";
  constexpr std::string_view kSuffix = "\\Modules";
  // This leaves at least one character for the course name and keeps the length below from
  // wrapping. With a prefix "P\" (2) and the suffix (8), the key "P\Modules" has 9 characters:
  // both ends would match by sharing one backslash, and the middle would be -1 long.
  if (key.size() <= prefix.size() + kSuffix.size()) return false;
  if (!SameKey(key.substr(0, prefix.size()), prefix) ||
      !SameKey(key.substr(key.size() - kSuffix.size()), kSuffix)) {
    return false;
  }
  return IsKeyPath(
      key.substr(prefix.size(), key.size() - prefix.size() - kSuffix.size()));
}

// A key an install makes: a course's key, its Modules key, or the
// installer's own.
bool IsOwnKey(std::string_view key) {
  if (SameKey(key, kSetupRegistryPath)) return true;
  const std::string prefix = std::string(ProductRegistryPath) + "\\";
  if (key.size() <= prefix.size() || !SameKey(key.substr(0, prefix.size()), prefix)) {
    return false;
  }
  return IsKeyPath(key.substr(prefix.size()));
}

bool IsOwnValue(const RecordedValue& v) {
  // For a course's key the answer is final, so InstallFolder is accepted under the installer's own
  // key only.
  if (IsCourseKey(v.key))
    return SameKey(v.name, "ModuleString") || SameKey(v.name, "RepNum");
  return SameKey(v.key, kSetupRegistryPath) && SameKey(v.name, "InstallFolder");
}

// |key| is |entry| or a key along its path.
bool IsOnEntryPath(std::string_view key, std::string_view entry) {
  if (key.empty() || key.size() > entry.size()) return false;
  if (!SameKey(key, entry.substr(0, key.size()))) return false;
  // A match must end where a key name ends: for the entry "A\Bc", the keys "A" and "A\Bc" pass,
  // but "A\B" does not.
  return key.size() == entry.size() || entry[key.size()] == '\\';
}

}  // namespace

bool RecordStaysInItsPlace(const InstallRecord& record, std::string_view id,
                           std::string* why) {
  // The id is compared exactly, without folding, and comes first because the entry path below is
  // built from |id|.
  if (record.id != id) {
    *why = "it is the record of " + ShownName(record.id) + ", not of " + std::string(id);
    return false;
  }
  for (const std::string& folder : record.folders) {
    if (!StaysInsideFolder(folder)) {
      *why = "its folder \"" + ShownName(folder) + "\" lies outside the product folder";
      return false;
    }
  }
  for (const RecordedFile& file : record.files) {
    if (!StaysInsideFolder(file.path)) {
      *why = "its file \"" + ShownName(file.path) + "\" lies outside the product folder";
      return false;
    }
  }
  for (const ElsewhereFolder& e : record.elsewhere) {
    for (const std::string& folder : e.folders) {
      if (!StaysInsideFolder(folder)) {
        *why = "its folder \"" + ShownName(folder) + "\" lies outside " +
               ShownName(e.product_folder);
        return false;
      }
    }
    for (const RecordedFile& file : e.files) {
      if (!StaysInsideFolder(file.path)) {
        *why = "its file \"" + ShownName(file.path) + "\" lies outside " +
               ShownName(e.product_folder);
        return false;
      }
    }
  }
  for (const std::string& key : record.keys) {
    if (!IsOwnKey(key)) {
      *why = "its key " + ShownName(key) + " is none that an install makes";
      return false;
    }
  }
  for (const RecordedValue& value : record.values) {
    if (!IsOwnValue(value)) {
      *why = "its value " + ShownName(value.name) + " of " + ShownName(value.key) +
             " is none that an install writes";
      return false;
    }
  }
  // The expected path is built from the caller's |id|, not from the record's own |entry_key|,
  // which would otherwise vouch for itself. An empty |entry_key| passes, yet the created keys are
  // still checked.
  const std::string entry = std::string(kUninstallKeyPath) + "\\" + std::string(id);
  if (!record.entry_key.empty() && !SameKey(record.entry_key, entry)) {
    *why = "its uninstall entry " + ShownName(record.entry_key) + " is not its own";
    return false;
  }
  for (const std::string& key : record.entry_keys_created) {
    if (!IsOnEntryPath(key, entry)) {
      *why = "its key " + ShownName(key) + " lies off its uninstall entry's path";
      return false;
    }
  }
  return true;
}
