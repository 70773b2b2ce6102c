// Recording the installed courses, and the install folder, in the registry.
#ifndef REGISTRY_MODULE_REGISTRATION_H_
#define REGISTRY_MODULE_REGISTRATION_H_

#include <string>
#include <string_view>

#include "install/install_state.h"
#include "platform/platform.h"

// The installer's own key, which records where it installed.
inline constexpr std::string_view kSetupRegistryPath =
    "SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup";

// Whether the course name |name| addresses a key of its own below the
// product key: not empty and without a NUL byte. The registry ends a name at
// a NUL, so the values of such a course would land in another course's key,
// or in the product's own key.
bool NamesOwnCourseKey(std::string_view name);

// Records one course: the key ProductRegistryPath\<name>\Modules with the
// string values ModuleString and RepNum. A "\" in |name| nests keys. What
// could not be written is added to state.FailedItems.
void RegisterModule(InstallState& state, Platform& platform, const std::string& name,
                    const std::string& module_string, const std::string& rep_num);

// Writes |folder| as the string value InstallFolder of kSetupRegistryPath. A
// failure is added to state.FailedItems and changes nothing else.
void SaveProductFolder(InstallState& state, Platform& platform,
                       const std::string& folder);

#endif  // REGISTRY_MODULE_REGISTRATION_H_
