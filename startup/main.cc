#include "startup/main.h"

#include <exception>

#include "install/install_window.h"
#include "manifest/manifest.h"
#include "registry/product.h"
#include "startup/message_table.h"

std::string LoadMessage(Platform& platform, int id) {
  return platform.window.LoadString(id);
}

namespace {

ExitCode Refuse(Platform& platform) {
  const std::string title = LoadMessage(platform, kMsgInstallError);
  platform.window.MessageBox(LoadMessage(platform, kMsgNotDetected), kMbIconExclamation,
                             title);
  return ExitCode::kRefused;
}

}  // namespace

ExitCode Main(InstallState& state, Platform& platform, Module_Insertion_v2& form) {
  const std::string delivery = platform.window.ProgramFolder();
  // Security: until the product is detected nothing may be written, and
  // nothing is ever read from outside the delivery.
  platform.files.SetBounds(delivery, "");
  try {
    if (OpenManifest(state, platform)) {
      if (ReadManifest(state)) state.ProductFolder = GetProductFolder(platform);
      CloseManifest(state);
    } else {
      platform.window.MessageBox(LoadMessage(platform, kMsgInstallError), kMbOk,
                                 std::nullopt);
    }
  } catch (const ManifestError& e) {
    // Nothing has been copied or written yet; say what is wrong and where.
    CloseManifest(state);
    const std::string title = LoadMessage(platform, kMsgInstallError);
    platform.window.MessageBox(
        LoadMessage(platform, kMsgManifestUnreadable) + "\n" + e.what(),
        kMbIconExclamation, title);
    return ExitCode::kManifestUnreadable;
  }
  if (state.ProductFolder.empty()) return Refuse(platform);
  if (!IsVersionSupported(platform, state.RequiredVersion)) return Refuse(platform);
  // The copy run writes below the product folder, and only there.
  platform.files.SetBounds(delivery, state.ProductFolder);
  platform.window.ShowInstallWindow(Module_Insertion_v2::Layout(), &form);
  return ExitCode::kInstalled;
}

ExitCode RunInstaller(Platform& platform) {
  try {
    InstallState state;
    Module_Insertion_v2 form(state, platform);
    const ExitCode code = Main(state, platform, form);
    if (code != ExitCode::kInstalled) return code;
    platform.window.RunUntilUnloaded();
    if (!form.ran()) {
      platform.window.ReportError(
          "the install window closed before the installation ran");
      return ExitCode::kInternalError;
    }
    return state.FailedItems.empty() ? ExitCode::kInstalled
                                     : ExitCode::kInstalledWithFailures;
  } catch (const std::exception& e) {
    platform.window.ReportError(std::string("unexpected failure: ") + e.what());
    return ExitCode::kInternalError;
  }
}
