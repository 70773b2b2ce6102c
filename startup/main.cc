#include "startup/main.h"

#include <exception>

#include "install/install_window.h"
#include "manifest/install_paths.h"
#include "manifest/manifest.h"
#include "platform/message_table.h"
#include "registry/product.h"
#include "seal/delivery_seal.h"
#include "startup/run_endings.h"

namespace {

void LogManifest(Platform& platform, const InstallState& state) {
  std::string folders;
  for (const std::string& f : state.ContentFolders) {
    folders += (folders.empty() ? "\"" : ", \"") + ShownName(f) + "\"";
  }
  platform.log.Line("manifest: content folders " + folders + "; required version \"" +
                    state.RequiredVersion + "\"; " +
                    std::to_string(state.ModuleNames.size()) + " courses");
}

// |why| goes to the log alone. The user sees the same "not detected" box for each refusal, even
// when the product is there but too old.
ExitCode Refuse(Platform& platform, std::string_view why) {
  platform.log.Line("refused: " + std::string(why));
  const std::string title = LoadMessage(platform, kMsgInstallError);
  platform.window.MessageBox(LoadMessage(platform, kMsgNotDetected), kMbIconExclamation,
                             title);
  return ExitCode::kRefused;
}

// The seal's refusal: nothing has been written. |why| is one text, a line
// per problem, not a list of items; its lines are cut like ListedBox's, but
// what is left off is only marked "...": the log names every problem, and
// the box has always ended so.
ExitCode RefuseSeal(Platform& platform, const std::string& why) {
  std::string text = LoadMessage(platform, kMsgSealRefused);
  std::size_t lines = 0, start = 0;
  for (; start < why.size() && lines < kMaxListedItems; ++lines) {
    const std::size_t end = std::min(why.find('\n', start), why.size());
    text += "\n" + why.substr(start, end - start);
    start = end + 1;
  }
  if (start < why.size()) text += "\n...";
  platform.log.Line("refused: the delivery's seal does not hold");
  platform.window.MessageBox(text, kMbIconExclamation,
                             LoadMessage(platform, kMsgInstallError));
  return ExitCode::kRefused;
}

}  // namespace

ExitCode Main(InstallState& state, Platform& platform, const Delivery& given,
              const SealOptions& seal_options, std::optional<DeliverySeal>& seal,
              Module_Insertion_v2& form) {
  const std::string& delivery = given.folder;
  // Security: until the product is detected nothing may be written, and
  // nothing is ever read from outside the delivery.
  platform.files.SetBounds(delivery, "");
  platform.log.Line("delivery: " + delivery);
  unsigned workers = 0;
  const std::string media = platform.files.MediaOf(delivery, &workers);
  platform.log.Line("delivery media: " + media + "; folder copies use " +
                    (workers == 0
                         ? std::string("no threads besides the window's: one file "
                                       "after another, in listing order")
                         : std::to_string(workers) + " copy threads"));
  bool manifest_read = false;
  std::string not_detected;  // why the product was not found
  // Read by hand, not through LoadManifest: the manifest stays open while
  // the product is looked up, as the install has always done, and a fault
  // is shown with its line as the reader names it.
  try {
    if (OpenManifest(state, platform.files, delivery)) {
      if (ReadManifest(state)) {
        manifest_read = true;
        LogManifest(platform, state);
        state.ProductFolder = GetProductFolder(platform, &not_detected);
      }
      CloseManifest(state);
    } else {
      platform.log.Line("manifest: the delivery holds no readable info.txt");
      platform.window.MessageBox(LoadMessage(platform, kMsgInstallError), kMbOk,
                                 std::nullopt);
    }
  } catch (const ManifestError& e) {
    // Nothing has been copied or written yet; say what is wrong and where.
    CloseManifest(state);
    const std::string title = LoadMessage(platform, kMsgInstallError);
    const std::string text =
        LoadMessage(platform, kMsgManifestUnreadable) + "\n" + e.what();
    platform.log.Line("manifest: " + text);
    platform.window.MessageBox(text, kMbIconExclamation, title);
    return ExitCode::kManifestUnreadable;
  }
  if (!manifest_read) return Refuse(platform, "no manifest");
  const std::string version = GetProductVersion(platform);
  platform.log.Line("product: path \"" + state.ProductFolder + "\", version \"" +
                    version + "\", required \"" + state.RequiredVersion + "\"");
  if (state.ProductFolder.empty()) {
    return Refuse(platform, "Velmoric 1.0 not detected: " + not_detected);
  }
  if (!IsVersionSupported(platform, state.RequiredVersion)) {
    return Refuse(platform, "the installed version is older than the required one");
  }
  // Before anything is written: the seal's signature, and the delivery's
  // files against its list.
  seal = ExamineSeal(platform, delivery, state);
  std::string refusal;
  if (!SealAllows(platform, *seal, seal_options.allow_unsealed, &refusal)) {
    return RefuseSeal(platform, refusal);
  }
  platform.log.Line("product accepted: installing into " + state.ProductFolder);
  // The copy run writes below the product folder, and only there.
  platform.files.SetBounds(delivery, state.ProductFolder);
  platform.window.ShowInstallWindow(Module_Insertion_v2::Layout(), &form);
  return ExitCode::kInstalled;
}
