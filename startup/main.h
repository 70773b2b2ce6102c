// Start-up: reading the manifest, detecting the product, and either refusing
// or showing the install window.
#ifndef STARTUP_MAIN_H_
#define STARTUP_MAIN_H_

#include <optional>

#include "install/install_state.h"
#include "manifest/delivery.h"
#include "platform/platform.h"
#include "seal/delivery_seal.h"
#include "startup/exit_code.h"

class Module_Insertion_v2;

// Reads the manifest of |delivery| and checks the product and the seal (as
// |options| take it), setting |seal| to the seal it found. Shows the refusal
// box and returns kRefused, or shows the manifest error and returns
// kManifestUnreadable; otherwise shows |form| and returns kInstalled.
ExitCode Main(InstallState& state, Platform& platform, const Delivery& delivery,
              const SealOptions& options, std::optional<DeliverySeal>& seal,
              Module_Insertion_v2& form);

#endif  // STARTUP_MAIN_H_
