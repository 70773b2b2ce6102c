#include "check/delivery_check.h"

#include <algorithm>
#include <cstdlib>

#include "check/clip_check.h"
#include "check/delivery_plan.h"
#include "check/manifest_findings.h"
#include "install/install_state.h"
#include "manifest/manifest.h"
#include "registry/product.h"
#include "registry/version_order.h"
#include "startup/message_table.h"

namespace {

// How much of info.txt is looked at for its encoding's marks.
constexpr std::size_t kEncodingProbeBytes = 512;

// The line a reader error names ("line 7: ..."), if any.
std::optional<long> ErrorLine(std::string_view what) {
  if (!what.starts_with("line ")) return std::nullopt;
  return std::strtol(std::string(what.substr(5, 12)).c_str(), nullptr, 10);
}

// Reads the manifest as the install does. Returns false when its fields
// cannot be checked at all.
bool ReadDeliveryManifest(InstallState& state, Platform& platform, CheckReport* report) {
  const std::string path = report->delivery + "\\info.txt";
  std::string start, err;
  if (platform.files.FileExists(path) &&
      platform.files.ReadFileStart(path, kEncodingProbeBytes, &start, &err) &&
      !CheckEncodingStart(start, report)) {
    return false;
  }
  try {
    if (!OpenManifest(state, platform)) {
      report->Add(Severity::kError, finding::kManifestUnreadable, std::nullopt,
                  "info.txt",
                  "the delivery holds no readable info.txt; an install stops with \"" +
                      LoadMessage(platform, kMsgInstallError) + "\"");
      return false;
    }
    ReadManifest(state);
  } catch (const ManifestError& e) {
    CloseManifest(state);
    // The records read whole before the fault are still checked.
    const std::size_t whole = std::min(
        {state.ModuleNames.size(), state.ModuleStrings.size(), state.RepNums.size()});
    state.ModuleNames.resize(whole);
    state.ModuleStrings.resize(whole);
    state.RepNums.resize(whole);
    std::string message = LoadMessage(platform, kMsgManifestUnreadable) + " " + e.what();
    message += state.RequiredVersion.empty() && whole == 0
                   ? "; nothing after that is checked"
                   : "; the check goes on with the " + std::to_string(whole) +
                         " whole course records before it";
    report->Add(Severity::kError, finding::kManifestUnreadable, ErrorLine(e.what()),
                std::nullopt, message);
    return true;
  }
  CloseManifest(state);
  return true;
}

void ReadProduct(const InstallState& state, Platform& platform, CheckReport* report) {
  report->product_folder = GetProductFolder(platform);
  report->product_detected = !report->product_folder.empty();
  if (!report->product_detected) {
    report->product_folder = std::string(kTypicalProductFolder);
    return;
  }
  report->product_version = GetProductVersion(platform);
  if (!IsVersionSupported(platform, state.RequiredVersion)) {
    report->Add(Severity::kError, finding::kProductRefuses, 2, std::nullopt,
                "the product installed here is version \"" + report->product_version +
                    "\", older than the required \"" + state.RequiredVersion +
                    "\"; an install on this machine refuses");
  }
}

void CheckClip(Platform& platform, CheckReport* report) {
  const std::string path = report->delivery + "\\filecopy.avi";
  std::string start, err;
  std::string problem;
  if (!platform.files.FileExists(path)) {
    problem = "the delivery holds no filecopy.avi; the install window shows no animation";
  } else if (!platform.files.ReadFileStart(path, kClipHeaderBytes, &start, &err)) {
    problem = "filecopy.avi cannot be read: " + err;
  } else if (const std::string why = ClipProblem(start); !why.empty()) {
    problem = "filecopy.avi cannot be played by the install window: " + why;
  }
  if (!problem.empty()) {
    report->Add(Severity::kError, finding::kClip, std::nullopt, "filecopy.avi", problem);
  }
}

}  // namespace

CheckReport CheckDelivery(Platform& platform) {
  CheckReport report;
  report.delivery = platform.window.ProgramFolder();
  // Read the delivery only; write nowhere.
  platform.files.SetBounds(report.delivery, "");
  InstallState state;
  const bool fields = ReadDeliveryManifest(state, platform, &report);
  ReadProduct(state, platform, &report);
  if (fields) {
    report.courses = state.ModuleNames.size();
    CheckManifestFields(state, &report);
    PlanInstall(state, platform, &report);
  }
  CheckClip(platform, &report);
  return report;
}
