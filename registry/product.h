// Finding the installed product: its install folder and version under its
// registry key, and the gate on the version a delivery needs.
#ifndef REGISTRY_PRODUCT_H_
#define REGISTRY_PRODUCT_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

// The product's key under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view ProductRegistryPath =
    "SOFTWARE\\Quendrel\\Velmoric 1.0";

// The product's executable, which must lie directly in its install folder.
inline constexpr std::string_view kProductExecutable = "Velmoric_1.0.exe";

// Returns the product's install folder exactly as stored (value "path"), or
// empty text when the key or value is missing, not a plain string, or the
// folder does not hold the product's executable; |why| (may be null) then
// says which.
std::string GetProductFolder(Platform& platform, std::string* why = nullptr);

// Returns the installed version (value "version"), or empty text.
std::string GetProductVersion(Platform& platform);

// Returns true when a version is installed and |required| does not order
// after it.
bool IsVersionSupported(Platform& platform, const std::string& required);

// Reads a REG_SZ value of an open key. Returns false for a missing value or
// any other type. A value of any length is read whole; a stored terminating
// zero and anything after it are not part of the text.
bool QueryStringValue(Registry& registry, RegHandle key, std::string_view name,
                      std::string* text);

// Writes |text| as the REG_SZ value |name| of an open key, as the registry
// stores a string: its bytes and a terminating zero. Returns the registry's
// result.
long SetStringValue(Registry& registry, RegHandle key, std::string_view name,
                    const std::string& text);

#endif  // REGISTRY_PRODUCT_H_
