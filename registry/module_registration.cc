#include "registry/module_registration.h"

#include <cstdint>
#include <span>
#include <utility>

namespace {

// A string value as stored: the text's bytes and a terminating zero.
long SetStringValue(Registry& registry, RegHandle key, std::string_view name,
                    const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
  return registry.SetValue(key, name, kRegSz, std::span(bytes, text.size() + 1));
}

std::string ErrorText(long code) { return "error " + std::to_string(code); }

}  // namespace

bool NamesOwnCourseKey(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

void RegisterModule(InstallState& state, Platform& platform, const std::string& name,
                    const std::string& module_string, const std::string& rep_num) {
  const std::string subkey = std::string(ProductRegistryPath) + "\\" + name + "\\Modules";
  const std::string item = "registry entry of course \"" + name + "\"";
  const RegSecurityAttributes security;
  std::uint32_t disposition = 0;
  ScopedRegKey key(platform.registry);
  const long created =
      platform.registry.CreateKey(kHkeyLocalMachine, subkey, "", kRegOptionNonVolatile,
                                  kKeyAllAccess, &security, key.receive(), &disposition);
  if (created != kRegOk) {
    state.FailedItems.push_back(item + " (" + ErrorText(created) + ")");
    platform.log.Line(item + " failed: " + ErrorText(created));
    return;
  }
  // One failed value does not stop the other.
  bool written = true;
  for (const auto& [value, text] :
       {std::pair<std::string_view, const std::string&>{"ModuleString", module_string},
        {"RepNum", rep_num}}) {
    if (long r = SetStringValue(platform.registry, key.get(), value, text); r != kRegOk) {
      state.FailedItems.push_back(item + ", value " + std::string(value) + " (" +
                                  ErrorText(r) + ")");
      platform.log.Line(item + ", value " + std::string(value) +
                        " failed: " + ErrorText(r));
      written = false;
    } else {
      // The registry keeps a string up to its first NUL.
      state.Record.values.push_back(
          {subkey, std::string(value), text.substr(0, text.find('\0'))});
    }
  }
  if (written) platform.log.Line(item + ": " + subkey + " written");
}

void SaveProductFolder(InstallState& state, Platform& platform,
                       const std::string& folder) {
  const RegSecurityAttributes security;
  std::uint32_t disposition = 0;
  ScopedRegKey key(platform.registry);
  long r = platform.registry.CreateKey(kHkeyLocalMachine, kSetupRegistryPath, "",
                                       kRegOptionNonVolatile, kKeyWrite, &security,
                                       key.receive(), &disposition);
  if (r == kRegOk)
    r = SetStringValue(platform.registry, key.get(), "InstallFolder", folder);
  if (r != kRegOk) {
    state.FailedItems.push_back("record of the install folder (" + ErrorText(r) + ")");
    platform.log.Line("record of the install folder failed: " + ErrorText(r));
  } else {
    state.Record.values.push_back({std::string(kSetupRegistryPath), "InstallFolder",
                                   folder.substr(0, folder.find('\0'))});
  }
}
