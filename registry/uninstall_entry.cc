#include "registry/uninstall_entry.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/program_info.h"
#include "registry/product.h"

namespace {

// Course names shown in the entry's name before the rest is cut short.
constexpr std::size_t kNamedCourses = 3;

long SetDword(Registry& registry, RegHandle key, std::string_view name,
              std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return registry.SetValue(key, name, kRegDword, bytes);
}

bool KeyExists(Registry& registry, std::string_view path) {
  ScopedRegKey key(registry);
  return registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) == kRegOk;
}

bool KeyIsEmpty(Registry& registry, std::string_view path) {
  ScopedRegKey key(registry);
  if (registry.OpenKey(kHkeyLocalMachine, path, 0, kKeyRead, key.receive()) != kRegOk) {
    return false;
  }
  std::uint32_t subkeys = 1, values = 1;
  return registry.QueryKeyInfo(key.get(), &subkeys, &values) == kRegOk && subkeys == 0 &&
         values == 0;
}

}  // namespace

std::string EntryDisplayName(std::span<const std::string> courses) {
  std::string name = "Velmoric 1.0 courses: ";
  for (std::size_t i = 0; i < courses.size() && i < kNamedCourses; ++i) {
    if (i > 0) name += ", ";
    // A name is shown up to a NUL, as the registry would show it.
    name += courses[i].substr(0, courses[i].find('\0'));
  }
  if (courses.size() > kNamedCourses) name += ", ...";
  return name;
}

void NoteUninstallEntry(Registry& registry, std::string_view id, std::string* entry_key,
                        std::vector<std::string>* created) {
  *entry_key = std::string(kUninstallKeyPath) + "\\" + std::string(id);
  // Note which keys along the path are the install's own, so that an
  // uninstall leaves the ones that were there before.
  // (An earlier install of the same delivery may have made them.)
  for (std::size_t at = entry_key->find('\\'); true; at = entry_key->find('\\', at + 1)) {
    const std::string path = entry_key->substr(0, at);
    if (!KeyExists(registry, path) &&
        std::find(created->begin(), created->end(), path) == created->end()) {
      created->push_back(path);
    }
    if (at == std::string::npos) break;
  }
}

bool WriteUninstallEntry(Platform& platform, const UninstallEntry& entry,
                         std::uint64_t estimated_kb, std::string* err) {
  Registry& registry = platform.registry;
  const RegSecurityAttributes security;
  ScopedRegKey key(registry);
  std::uint32_t disposition = 0;
  long r = registry.CreateKey(kHkeyLocalMachine, entry.key, "", kRegOptionNonVolatile,
                              kKeyWrite, &security, key.receive(), &disposition);
  if (r != kRegOk) {
    *err = "error " + std::to_string(r);
    return false;
  }
  const struct {
    std::string_view name;
    std::string text;
  } strings[] = {
      {"DisplayName", EntryDisplayName(entry.courses)},
      {"Publisher", "Quendrel"},
      {"DisplayVersion", MODULE_SETUP_VERSION_TEXT},
      {"InstallLocation", std::string(entry.location)},
      {"InstallDate", std::string(entry.install_date)},
      {"InstallSource", std::string(entry.source)},
      {"UninstallString", platform.records.Command(entry.id, EntryCommand::kUninstall)},
      {"QuietUninstallString",
       platform.records.Command(entry.id, EntryCommand::kQuietUninstall)},
      // Windows offers Repair for an entry that hides Change (NoModify 1) and
      // not Repair (NoRepair 0), and runs ModifyPath for it.
      {"ModifyPath", platform.records.Command(entry.id, EntryCommand::kRepair)},
  };
  for (const auto& s : strings) {
    if (r == kRegOk) r = SetStringValue(registry, key.get(), s.name, s.text);
  }
  const std::uint32_t kb =
      estimated_kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(estimated_kb);
  if (r == kRegOk) r = SetDword(registry, key.get(), "EstimatedSize", kb);
  if (r == kRegOk) r = SetDword(registry, key.get(), "NoModify", 1);
  if (r == kRegOk) r = SetDword(registry, key.get(), "NoRepair", 0);
  if (r != kRegOk) {
    *err = "error " + std::to_string(r);
    return false;
  }
  return true;
}

void RemoveEmptyKeys(Registry& registry, std::string path, std::string_view stop) {
  while (path.size() > stop.size() && KeyIsEmpty(registry, path)) {
    if (registry.DeleteKey(kHkeyLocalMachine, path) != kRegOk) return;
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return;
    path.resize(cut);
  }
}

bool RemoveUninstallEntry(Platform& platform, std::string_view entry_key,
                          std::span<const std::string> created, std::string* err) {
  if (entry_key.empty()) return true;
  Registry& registry = platform.registry;
  // The entry holds only what the install wrote: its values go with it.
  const long r = registry.DeleteKey(kHkeyLocalMachine, entry_key);
  if (r != kRegOk && r != kRegFileNotFound) {
    *err = "error " + std::to_string(r);
    return false;
  }
  // Parents the install made, deepest first, while nothing else moved in.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (*it == entry_key) continue;
    if (!KeyIsEmpty(registry, *it)) break;
    registry.DeleteKey(kHkeyLocalMachine, *it);
  }
  return true;
}
