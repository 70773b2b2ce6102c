#include "registry/module_registration.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "registry/product.h"

namespace {

std::string ErrorText(long code) { return "error " + std::to_string(code); }

// The text a string value holds, when it is one; nullopt when the value is
// missing. Another type reads as its bytes: set back as a string, it is at
// least not lost unseen.
std::optional<std::string> Earlier(Registry& registry, RegHandle key,
                                   std::string_view name) {
  // One request for the common short value; a longer one is asked again
  // with the size the first answer gave.
  std::string bytes(256, '\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::uint32_t type = 0, size = static_cast<std::uint32_t>(bytes.size());
    const long r = registry.QueryValue(
        key, name, &type, reinterpret_cast<std::uint8_t*>(bytes.data()), &size);
    if (r == kRegMoreData) {
      bytes.assign(size, '\0');
      continue;
    }
    if (r != kRegOk) return std::nullopt;
    bytes.resize(size);
    return bytes.substr(0, bytes.find('\0'));
  }
  return std::nullopt;
}

// Writes |text| as the string value |name| and records it, with what it
// replaced. Returns the registry's result.
long WriteAndRecord(RegistryOutcome& outcome, Registry& registry, RegHandle key,
                    const std::string& subkey, std::string_view name,
                    const std::string& text, bool key_is_new) {
  // A key this run made holds nothing from before: no need to ask.
  const std::optional<std::string> earlier =
      key_is_new ? std::nullopt : Earlier(registry, key, name);
  const long r = SetStringValue(registry, key, name, text);
  if (r == kRegOk) {
    // The registry keeps a string up to its first NUL.
    outcome.values.push_back({subkey, std::string(name), text.substr(0, text.find('\0')),
                              earlier.has_value(), earlier.value_or("")});
  }
  return r;
}

}  // namespace

bool NamesOwnCourseKey(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

RegistryOutcome RegisterModule(Platform& platform, const std::string& name,
                               const std::string& module_string,
                               const std::string& rep_num) {
  RegistryOutcome outcome;
  const std::string course_key = std::string(ProductRegistryPath) + "\\" + name;
  const std::string subkey = course_key + "\\Modules";
  const std::string item = "registry entry of course \"" + name + "\"";
  // An empty part ("", "B\\", "A\\\\B") names no key of its own: the registry
  // refuses the whole path, and a course key must never be the product's.
  if (name.empty() || name.front() == '\\' || name.back() == '\\' ||
      name.find("\\\\") != std::string::npos) {
    outcome.failed.push_back(item + " (" + ErrorText(kRegInvalidParameter) + ")");
    platform.log.Line(item + " failed: " + ErrorText(kRegInvalidParameter));
    return outcome;
  }
  const RegSecurityAttributes security;
  // The course's key, then its Modules key: each tells whether it was made,
  // so that an uninstall removes only the keys an install made.
  std::uint32_t course_disposition = 0, disposition = 0;
  ScopedRegKey course(platform.registry), key(platform.registry);
  long created = platform.registry.CreateKey(
      kHkeyLocalMachine, course_key, "", kRegOptionNonVolatile, kKeyCreateSubKey,
      &security, course.receive(), &course_disposition);
  if (created == kRegOk) {
    if (course_disposition == kRegCreatedNewKey) outcome.keys.push_back(course_key);
    created = platform.registry.CreateKey(course.get(), "Modules", "",
                                          kRegOptionNonVolatile, kKeyAllAccess, &security,
                                          key.receive(), &disposition);
  }
  if (created == kRegOk && disposition == kRegCreatedNewKey) {
    outcome.keys.push_back(subkey);
  }
  if (created != kRegOk) {
    outcome.failed.push_back(item + " (" + ErrorText(created) + ")");
    platform.log.Line(item + " failed: " + ErrorText(created));
    return outcome;
  }
  // One failed value does not stop the other.
  bool written = true;
  const bool key_is_new = disposition == kRegCreatedNewKey;
  for (const auto& [value, text] :
       {std::pair<std::string_view, const std::string&>{"ModuleString", module_string},
        {"RepNum", rep_num}}) {
    if (long r = WriteAndRecord(outcome, platform.registry, key.get(), subkey, value,
                                text, key_is_new);
        r != kRegOk) {
      outcome.failed.push_back(item + ", value " + std::string(value) + " (" +
                               ErrorText(r) + ")");
      platform.log.Line(item + ", value " + std::string(value) +
                        " failed: " + ErrorText(r));
      written = false;
    }
  }
  // Said to be written only once the registry has stored it (see the
  // "registry changes stored" line).
  if (written) platform.log.Line(item + ": " + subkey + " set");
  return outcome;
}

RegistryOutcome SaveProductFolder(Platform& platform, const std::string& folder) {
  RegistryOutcome outcome;
  const RegSecurityAttributes security;
  std::uint32_t disposition = 0;
  ScopedRegKey key(platform.registry);
  // Read as well: what was there before is recorded with what replaces it.
  long r = platform.registry.CreateKey(kHkeyLocalMachine, kSetupRegistryPath, "",
                                       kRegOptionNonVolatile, kKeyRead | kKeyWrite,
                                       &security, key.receive(), &disposition);
  if (r == kRegOk) {
    if (disposition == kRegCreatedNewKey) {
      outcome.keys.push_back(std::string(kSetupRegistryPath));
    }
    r = WriteAndRecord(outcome, platform.registry, key.get(),
                       std::string(kSetupRegistryPath), "InstallFolder", folder,
                       disposition == kRegCreatedNewKey);
  }
  if (r != kRegOk) {
    outcome.failed.push_back("record of the install folder (" + ErrorText(r) + ")");
    platform.log.Line("record of the install folder failed: " + ErrorText(r));
  }
  return outcome;
}
