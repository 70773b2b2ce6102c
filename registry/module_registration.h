// Recording the installed courses, and the install folder, in the registry.
#ifndef REGISTRY_MODULE_REGISTRATION_H_
#define REGISTRY_MODULE_REGISTRATION_H_

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "registry/registry_outcome.h"

// The installer's own key, which records where it installed.
inline constexpr std::string_view kSetupRegistryPath =
    "SOFTWARE\\Quendrel\\Velmoric 1.0 Module Setup";

// Whether the course name |name| addresses a key of its own below the
// product key: not empty and without a NUL byte. The registry ends a name at
// a NUL, so the values of such a course would land in another course's key,
// or in the product's own key.
bool NamesOwnCourseKey(std::string_view name);

// Records one course: the key ProductRegistryPath\<name>\Modules with the
// string values ModuleString and RepNum. A "\" in |name| nests keys. Returns
// what was written and what could not be.
RegistryOutcome RegisterModule(Platform& platform, const std::string& name,
                               const std::string& module_string,
                               const std::string& rep_num);

// Writes |folder| as the string value InstallFolder of kSetupRegistryPath.
// Returns what was written; a failure changes nothing else.
RegistryOutcome SaveProductFolder(Platform& platform, const std::string& folder);

#endif  // REGISTRY_MODULE_REGISTRATION_H_
