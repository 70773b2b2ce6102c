#include "check/delivery_check.h"

#include <algorithm>

#include "check/check_report.h"
#include "check/clip_check.h"
#include "check/install_plan.h"
#include "check/manifest_findings.h"
#include "check/plan_findings.h"
#include "check/seal_findings.h"
#include "install/install_state.h"
#include "manifest/install_paths.h"
#include "manifest/manifest.h"
#include "platform/message_table.h"
#include "record/unfinished_run.h"
#include "registry/product.h"

namespace {

// How much of info.txt is looked at for its encoding's marks.
constexpr std::size_t kEncodingProbeBytes = 512;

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
  LoadedManifest loaded = LoadManifest(platform.files, report->delivery);
  static_cast<Manifest&>(state) = std::move(loaded.manifest);
  switch (loaded.outcome) {
    case ManifestLoad::kRead:
      return true;
    case ManifestLoad::kMissing:
      report->Add(Severity::kError, finding::kManifestUnreadable, std::nullopt,
                  "info.txt",
                  "the delivery holds no readable info.txt; an install stops with \"" +
                      LoadMessage(platform, kMsgInstallError) + "\"");
      return false;
    case ManifestLoad::kUnreadable:
      break;
  }
  // The records read whole before the fault are still checked.
  const std::size_t whole = state.ModuleNames.size();
  // The line is the finding's own; the message says what is wrong there.
  std::string detail = loaded.fault;
  if (!detail.empty() && detail[0] >= 'a' && detail[0] <= 'z') detail[0] -= 'a' - 'A';
  std::string message = LoadMessage(platform, kMsgManifestUnreadable) + " " + detail;
  message += state.RequiredVersion.empty() && whole == 0
                 ? "; nothing after that is checked"
                 : "; the check goes on with the " + std::to_string(whole) +
                       " whole course records before it";
  report->Add(Severity::kError, finding::kManifestUnreadable,
              loaded.line ? std::optional<long>(loaded.line) : std::nullopt, std::nullopt,
              message);
  return !(state.RequiredVersion.empty() && whole == 0);
}

// Reads the product as the install does, and says when this machine would
// refuse the delivery. Returns the product to assume for the plan when it
// would; none when the install here runs.
std::optional<AssumedProduct> ReadProduct(const InstallState& state, Platform& platform,
                                          const CheckSettings& settings,
                                          CheckReport* report) {
  std::string why;
  report->product_folder = GetProductFolder(platform, &why);
  report->product_detected = !report->product_folder.empty();
  if (!report->product_detected) {
    if (!settings.registry_problem.empty()) why = settings.registry_problem + "; " + why;
    report->product_folder = std::string(kTypicalProductFolder);
    report->product_source = "not detected (" + why + ")";
    report->Add(settings.registry_named ? Severity::kError : Severity::kWarning,
                finding::kProductNotDetected, std::nullopt, std::nullopt,
                "Velmoric 1.0 is not detected: " + why +
                    "; an install here refuses. The plan shows an install into " +
                    report->product_folder);
    return AssumedProduct{report->product_folder, state.RequiredVersion};
  }
  report->product_source =
      "the value \"path\" of HKEY_LOCAL_MACHINE\\" + std::string(ProductRegistryPath);
  report->product_version = GetProductVersion(platform);
  if (IsVersionSupported(platform, state.RequiredVersion)) return std::nullopt;
  report->Add(Severity::kError, finding::kProductRefuses, 2, std::nullopt,
              "the product installed here is version \"" + report->product_version +
                  "\", older than the required \"" + state.RequiredVersion +
                  "\"; an install on this machine refuses");
  return AssumedProduct{report->product_folder, state.RequiredVersion};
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
  // The install runs on without its animation.
  if (!problem.empty()) {
    report->Add(Severity::kWarning, finding::kClip, std::nullopt, "filecopy.avi",
                problem);
  }
}

// The manifest's lines up to its last whole course record.
std::string WholeRecords(const InstallState& state) {
  std::string text;
  for (std::size_t i = 0; i < state.ContentFolders.size(); ++i) {
    text += (i ? "," : "") + state.ContentFolders[i];
  }
  text += "\r\n" + state.RequiredVersion + "\r\n";
  for (std::size_t k = 0; k < state.ModuleNames.size(); ++k) {
    text += state.ModuleNames[k] + "\r\n" + state.ModuleStrings[k] + "\r\n" +
            state.RepNums[k] + "\r\n";
  }
  return text;
}

// Whether an error finding names the file or name that |item|, one of the
// install's failed items, is about.
bool NamedByAnError(const CheckReport& report, std::string item) {
  for (char& c : item) {
    if (c == '/') c = '\\';
  }
  for (const Finding& f : report.findings) {
    if (f.severity != Severity::kError || !f.path || f.path->empty()) continue;
    if (item.find(*f.path) != std::string::npos) return true;
  }
  return false;
}

bool HasError(const CheckReport& report) {
  return std::any_of(report.findings.begin(), report.findings.end(),
                     [](const Finding& f) { return f.severity == Severity::kError; });
}

}  // namespace

CheckReport CheckDelivery(Platform& platform, const Delivery& delivery,
                          const CheckSettings& settings) {
  CheckReport report;
  report.delivery = delivery.folder;
  // Read the delivery only; write nowhere.
  platform.files.SetBounds(report.delivery, "");
  InstallState state;
  const bool fields = ReadDeliveryManifest(state, platform, &report);
  // The install itself, as it runs on this machine. The findings come from
  // one that gets as far as it can: of the whole course records of a
  // manifest cut short, and on a machine that accepts the delivery where
  // this one refuses it.
  const InstallPlan install = PlanInstall(platform, delivery, {});
  report.install_status = static_cast<int>(install.code);
  std::optional<InstallPlan> as_if;
  if (fields) {
    report.courses = state.ModuleNames.size();
    CheckManifestFields(state, &report);
    PlanSetup setup;
    setup.product = ReadProduct(state, platform, settings, &report);
    if (install.code == ExitCode::kManifestUnreadable && !state.RequiredVersion.empty()) {
      setup.manifest = WholeRecords(state);
    } else if (install.code != ExitCode::kRefused) {
      setup.product.reset();
    }
    if (setup.product || setup.manifest) as_if = PlanInstall(platform, delivery, setup);
  } else {
    // The fields are not worth a finding each; the product is still shown.
    CheckReport product;
    ReadProduct(state, platform, settings, &product);
    report.product_folder = product.product_folder;
    report.product_detected = product.product_detected;
    report.product_version = product.product_version;
    report.product_source = product.product_source;
  }
  // What a refused install would do is shown too: it is what the author
  // ships. A manifest that cannot be read installs nothing at all.
  const InstallPlan& plan = as_if ? *as_if : install;
  AddPlan(install.code == ExitCode::kRefused ? plan : install, report.delivery, &report);
  const bool copied =
      plan.code == ExitCode::kInstalled || plan.code == ExitCode::kInstalledWithFailures;
  if (fields && copied) CheckPlan(state, plan, platform, &report);
  CheckClip(platform, &report);
  CheckSeal(platform, state, install, &report);
  // A run killed midway is finished or undone by the next install before it
  // reads any record: the check says so and leaves it to that run.
  if (const UnfinishedRun unfinished = SettleUnfinishedRun(platform, /*act=*/false);
      unfinished.found) {
    report.Add(Severity::kWarning, finding::kUnfinishedRun, std::nullopt, std::nullopt,
               unfinished.summary + "; the plan above is of the machine as it is now");
  }
  // Whatever ends the install with another status than 0 is an error, also
  // where no finding above names it: each item the install would list that
  // no error names is listed here.
  std::vector<std::string> unnamed;
  for (const std::string& item : plan.state.FailedItems) {
    if (!NamedByAnError(report, item)) unnamed.push_back(ShownName(item));
  }
  if (plan.code != ExitCode::kInstalled && (!unnamed.empty() || !HasError(report))) {
    std::string items;
    for (std::size_t i = 0; i < unnamed.size() && i < 5; ++i) {
      items += (i ? "; " : ": ") + unnamed[i];
    }
    if (unnamed.size() > 5)
      items += "; and " + std::to_string(unnamed.size() - 5) + " more";
    report.Add(Severity::kError, finding::kInstallIncomplete, std::nullopt, std::nullopt,
               "an install ends with status " +
                   std::to_string(static_cast<int>(plan.code)) +
                   (unnamed.empty() ? "" : ", not installing" + items));
  }
  SortFindings(&report);
  return report;
}
