// Start-up: reading the manifest, detecting the product, and either refusing
// or showing the install window.
#ifndef STARTUP_MAIN_H_
#define STARTUP_MAIN_H_

#include "install/install_state.h"
#include "platform/platform.h"
#include "startup/exit_code.h"

class Module_Insertion_v2;

// Reads the manifest and checks the product. Shows the refusal box and
// returns kRefused, or shows the manifest error and returns
// kManifestUnreadable; otherwise shows |form| and returns kInstalled.
ExitCode Main(InstallState& state, Platform& platform, Module_Insertion_v2& form);

#endif  // STARTUP_MAIN_H_
