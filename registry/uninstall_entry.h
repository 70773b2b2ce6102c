// The entry through which Windows lists the installed courses among its
// programs and offers to remove them (Add/Remove Programs, and the
// deployment tools that read the same key).
#ifndef REGISTRY_UNINSTALL_ENTRY_H_
#define REGISTRY_UNINSTALL_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "record/install_record.h"

inline constexpr std::string_view kUninstallKeyPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The name Add/Remove Programs shows for a delivery of |courses|.
std::string EntryDisplayName(const std::vector<std::string>& courses);

// Sets record.entry_key, and adds the keys along its path that are not
// there yet: the ones WriteUninstallEntry will make.
void NoteUninstallEntry(Registry& registry, InstallRecord& record);

// Writes the entry record.entry_key, with the store's commands to uninstall
// it. Returns false, with |err| set, when the entry is incomplete.
bool WriteUninstallEntry(Platform& platform, const InstallRecord& record,
                         std::uint64_t estimated_kb, std::string* err);

// Removes record's entry key, then the keys the install made along its path
// once they are empty. Returns false, with |err| set, when the entry stays.
bool RemoveUninstallEntry(Platform& platform, const InstallRecord& record,
                          std::string* err);

// Removes |path|'s key when it holds no value and no subkey, then each parent
// likewise, stopping below |stop| (a prefix of |path|, kept in any case).
void RemoveEmptyKeys(Registry& registry, std::string path, std::string_view stop);

#endif  // REGISTRY_UNINSTALL_ENTRY_H_
