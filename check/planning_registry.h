// A registry that reads the real one and keeps every change to itself: the
// install runs against it unchanged, and what it would write becomes the
// delivery check's plan. Nothing reaches the real registry; its keys are
// only ever opened for reading.
#ifndef CHECK_PLANNING_REGISTRY_H_
#define CHECK_PLANNING_REGISTRY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

// One value the install would write, below HKEY_LOCAL_MACHINE.
struct PlannedWrite {
  std::string key;
  std::string name;
  std::uint32_t type = kRegSz;
  std::vector<std::uint8_t> data;
};

class PlanningRegistry : public Registry {
 public:
  explicit PlanningRegistry(Registry& real) : real_(real) {}
  ~PlanningRegistry() override;

  // Makes the key |key| hold the string |text| as |name|, as though it had
  // been there all along; not part of the plan.
  void Assume(std::string_view key, std::string_view name, std::string_view text);

  // The values the run wrote, in the order first written, each as last
  // written.
  const std::vector<PlannedWrite>& writes() const { return writes_; }

  long OpenKey(RegHandle root, std::string_view subkey, std::uint32_t options,
               std::uint32_t sam, RegHandle* out) override;
  long QueryValue(RegHandle key, std::string_view name, std::uint32_t* type,
                  std::uint8_t* data, std::uint32_t* size) override;
  long CreateKey(RegHandle root, std::string_view subkey, std::string_view key_class,
                 std::uint32_t options, std::uint32_t sam,
                 const RegSecurityAttributes* security, RegHandle* out,
                 std::uint32_t* disposition) override;
  long SetValue(RegHandle key, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  long DeleteValue(RegHandle key, std::string_view name) override;
  long DeleteKey(RegHandle root, std::string_view subkey) override;
  long QueryKeyInfo(RegHandle key, std::uint32_t* subkeys,
                    std::uint32_t* values) override;
  long CloseKey(RegHandle key) override;
  bool Refresh(std::string* err) override { return real_.Refresh(err); }
  bool Flush(std::string* err) override;

 private:
  struct Value {
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;
  };
  // What the run changed in one key; a key it never touched has none.
  struct Changes {
    bool exists = true;  // false: removed by the run
    bool made = false;   // made by the run
    // By folded name; an empty optional: removed by the run.
    std::map<std::string, std::optional<Value>> values;
  };

  // The path below HKEY_LOCAL_MACHINE that |subkey| of |root| names;
  // kRegInvalidParameter for an empty part, kRegInvalidHandle for an
  // unknown |root|.
  long PathOf(RegHandle root, std::string_view subkey, std::string* path) const;
  bool Exists(const std::string& path);
  // The value |name| of the real key |path|, when it has one.
  std::optional<Value> RealValue(const std::string& path, std::string_view name);
  // The subkeys and values of the real key |path|; false when it has none.
  bool RealCounts(const std::string& path, std::uint32_t* subkeys, std::uint32_t* values);
  RegHandle NewHandle(std::string path);

  Registry& real_;
  std::map<RegHandle, std::string> handles_;
  RegHandle next_handle_ = 0x1000;
  std::map<std::string, Changes> changes_;  // by folded path
  std::vector<PlannedWrite> writes_;
  std::map<std::string, std::size_t> write_index_;  // folded key + "\n" + name
};

#endif  // CHECK_PLANNING_REGISTRY_H_
