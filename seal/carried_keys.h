// The seal keys a program carries from its build (the CMake setting
// MODULE_SETUP_SEAL_KEYS), in a source generated for each program.
#ifndef SEAL_CARRIED_KEYS_H_
#define SEAL_CARRIED_KEYS_H_

#include <string_view>

// The PEM text of the carried public keys; empty when the build names none.
std::string_view CarriedSealKeys();

#endif  // SEAL_CARRIED_KEYS_H_
