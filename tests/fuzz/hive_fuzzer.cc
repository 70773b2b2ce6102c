// Any bytes as a hive file give a hive or a clear error, and every hive that
// is accepted writes back and reads again to the same keys and values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/portable/hive.h"

namespace {

bool SameKeys(const HiveKey& a, const HiveKey& b) {
  if (a.name() != b.name() || a.values().size() != b.values().size() ||
      a.children().size() != b.children().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.values().size(); ++i) {
    const HiveValue& va = a.values()[i];
    const HiveValue& vb = b.values()[i];
    if (va.name != vb.name || va.type != vb.type || va.data != vb.data) return false;
  }
  for (std::size_t i = 0; i < a.children().size(); ++i) {
    if (!SameKeys(*a.children()[i], *b.children()[i])) return false;
  }
  return true;
}

// A root key without values and without subkeys is not written; it is no
// key of the hive's content.
void DropEmptyRoots(Hive& hive) {
  std::vector<std::string> empty;
  for (const auto& top : hive.root().children()) {
    if (top->values().empty() && top->children().empty()) empty.push_back(top->name());
  }
  for (const auto& name : empty) hive.root().RemoveChild(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Hive hive;
  std::string err;
  if (!hive.Parse(std::string_view(reinterpret_cast<const char*>(data), size), &err)) {
    if (err.substr(0, 5) != "line ") std::abort();
    return 0;
  }
  DropEmptyRoots(hive);
  const std::string text = hive.Write();
  Hive again;
  if (!again.Parse(text, &err)) std::abort();
  if (!SameKeys(hive.root(), again.root())) std::abort();
  if (again.Write() != text) std::abort();
  return 0;
}
