// The entry through which Windows lists the installed courses among its
// programs and offers to remove them (Add/Remove Programs, and the
// deployment tools that read the same key).
#ifndef REGISTRY_UNINSTALL_ENTRY_H_
#define REGISTRY_UNINSTALL_ENTRY_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

inline constexpr std::string_view kUninstallKeyPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The name Add/Remove Programs shows for a delivery of |courses|.
std::string EntryDisplayName(std::span<const std::string> courses);

// What the entry of one installed delivery shows, and where it lies.
struct UninstallEntry {
  std::string_view key;  // below HKEY_LOCAL_MACHINE
  std::string_view id;   // the delivery id the store's commands name
  std::span<const std::string> courses;
  std::string_view location, install_date, source;
};

// Sets |entry_key| to the entry of delivery |id|, and adds to |created| the
// keys along its path that are not there yet: the ones WriteUninstallEntry
// will make.
void NoteUninstallEntry(Registry& registry, std::string_view id, std::string* entry_key,
                        std::vector<std::string>* created);

// Writes |entry|, with the store's commands to uninstall it. Returns false,
// with |err| set, when the entry is incomplete.
bool WriteUninstallEntry(Platform& platform, const UninstallEntry& entry,
                         std::uint64_t estimated_kb, std::string* err);

// Removes the key |entry_key|, then the keys |created| along its path once
// they are empty. Returns false, with |err| set, when the entry stays.
bool RemoveUninstallEntry(Platform& platform, std::string_view entry_key,
                          std::span<const std::string> created, std::string* err);

// Removes |path|'s key when it holds no value and no subkey, then each parent
// likewise, stopping below |stop| (a prefix of |path|, kept in any case).
void RemoveEmptyKeys(Registry& registry, std::string path, std::string_view stop);

#endif  // REGISTRY_UNINSTALL_ENTRY_H_
