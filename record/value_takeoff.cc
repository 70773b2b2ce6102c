/*
 * Decides from a value's present text whether to leave, restore or delete it, and separately
 * clears keys that have become empty. Neither function flushes the registry; that is left to the
 * caller.
 */
#include "record/value_takeoff.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "registry/product.h"
#include "registry/uninstall_entry.h"

ValueTakeOff TakeOffValue(Registry& registry, const RecordedValue& v,
                          const std::string* theirs, std::string* err) {
  ScopedRegKey key(registry);
  if (registry.OpenKey(kHkeyLocalMachine, v.key, 0, kKeyAllAccess, key.receive()) !=
      kRegOk) {
    return ValueTakeOff::kGone;
  }
  std::string now;
  if (!QueryStringValue(registry, key.get(), v.name, &now)) return ValueTakeOff::kGone;
  if (now != v.text) return ValueTakeOff::kChanged;
  // Another delivery's text wins over the earlier one; null means there is nothing to restore, so
  // the value is deleted. An empty text still counts as one to set back.
  const std::string* back = theirs ? theirs : v.found ? &v.earlier : nullptr;
  long r = kRegOk;
  if (back == nullptr) {
    r = registry.DeleteValue(key.get(), v.name);
  } else if (*back == v.text) {
    return ValueTakeOff::kSame;
  } else {
    r = SetStringValue(registry, key.get(), v.name, *back);
  }
  if (r != kRegOk) {
    *err = "error " + std::to_string(r);
    return ValueTakeOff::kFailed;
  }
  return back ? ValueTakeOff::kSetBack : ValueTakeOff::kRemoved;
}

void RemoveMadeKeys(Registry& registry, std::vector<std::string> made) {
  // A subkey has to go before its parent can be empty: A\B\C, with two backslashes, sorts ahead of
  // A\B with one.
  std::stable_sort(made.begin(), made.end(),
                   [](const std::string& a, const std::string& b) {
                     return std::count(a.begin(), a.end(), '\\') >
                            std::count(b.begin(), b.end(), '\\');
                   });
  for (const std::string& key : made) {
    const std::size_t cut = key.rfind('\\');
    if (cut != std::string::npos) RemoveEmptyKeys(registry, key, key.substr(0, cut));
  }
}
