// What a registry step wrote, for the install record, and what it could not.
#ifndef REGISTRY_REGISTRY_OUTCOME_H_
#define REGISTRY_REGISTRY_OUTCOME_H_

#include <string>
#include <vector>

struct RecordedValue {
  std::string key;  // below HKEY_LOCAL_MACHINE
  std::string name;
  std::string text;  // a string value, as written
  // The value was there before, which no other installed delivery held,
  // with the text |earlier|: an uninstall sets that back.
  bool found = false;
  std::string earlier;
};

struct RegistryOutcome {
  // Keys the step made, in the order it made them.
  std::vector<std::string> keys;
  // String values it set, each with what it replaced.
  std::vector<RecordedValue> values;
  // One line per item it could not write, as the closing box lists them.
  std::vector<std::string> failed;
};

#endif  // REGISTRY_REGISTRY_OUTCOME_H_
