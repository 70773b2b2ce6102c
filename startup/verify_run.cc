/*
 * Checks an installed delivery against its install record and, where possible, its seal, then
 * renders the result as text or JSON and returns an exit code. RunVerify wraps one VerifyRun in
 * CatchAll, so an exception also ends in a report. Run opens the delivery and turns the result
 * into an Outcome. When the delivery is ready, it holds the record to the seal and the product
 * folder and registry to the record. Both lists of differences end in one Comparison, and the log,
 * the summary and the report are built from that and the Outcome. A non-empty Outcome::why marks a
 * run that compared nothing.
 */
#include "startup/verify_run.h"

#include <exception>

#include "manifest/delivery_path.h"
#include "manifest/install_paths.h"
#include "record/installed_delivery.h"
#include "seal/delivery_seal.h"
#include "startup/report_text.h"
#include "startup/run_endings.h"
#include "startup/run_report.h"

namespace {

// These words go into the codes, the messages and the JSON "kind" field, so changing one changes
// what readers of the report match on.
std::string_view KindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::kFile:
      return "file";
    case ItemKind::kFolder:
      return "folder";
    case ItemKind::kValue:
      return "value";
  }
  // Reached only by a value outside the enumerators above; the empty name keeps the function
  // defined for it.
  return "";
}

std::string_view StateName(ItemState state) {
  switch (state) {
    case ItemState::kMissing:
      return "missing";
    case ItemState::kChanged:
      return "changed";
    case ItemState::kUnreadable:
      return "unreadable";
  }
  return "";
}

// The stable code of a difference: "file-missing", "value-changed", ...
std::string Code(const ItemDifference& d) {
  // A string_view is converted to std::string first because the two have no common operator+
  // before C++26. kFolder with kMissing gives "folder-missing".
  return std::string(KindName(d.kind)) + "-" + std::string(StateName(d.state));
}

// Leaves out the item's name, which callers put in front. The detail is used for changed and
// unreadable items but dropped for missing ones. A changed value may read: value changed since the
// install: holds "999", installed "001".
std::string Message(const ItemDifference& d) {
  switch (d.state) {
    case ItemState::kMissing:
      return std::string(KindName(d.kind)) + " missing";
    case ItemState::kChanged:
      return std::string(KindName(d.kind)) + " changed since the install: " + d.detail;
    case ItemState::kUnreadable:
      return std::string(KindName(d.kind)) + " cannot be read: " + d.detail;
  }
  return "";
}

// The status word and exit status for how the run ended.
struct Outcome {
  ExitCode code;
  // A view is enough here because each status assigned in this file is a string literal, which
  // outlives the run.
  std::string_view status;  // "intact", "damaged", "not-installed", ...
  std::string why;          // for a run that compared nothing
};

// Keeps references to the platform and the delivery, so both must outlive it. RunVerify builds a
// temporary one for a single call to Run.
class VerifyRun {
 public:
  VerifyRun(Platform& platform, const Delivery& delivery, ReportFormat format)
      : platform_(platform), delivery_(delivery), format_(format) {}

  // |report| must point at a string: it is assigned without a null check, and its former content
  // is replaced.
  ExitCode Run(const CompareProgress& progress, std::string* report) {
    const std::string& delivery = delivery_.folder;
    // Nothing is written, anywhere.
    platform_.files.SetBounds(delivery, "");
    platform_.log.Line("verify; delivery: " + delivery);
    ReportRunStarted(platform_, "verify", delivery);
    InstalledDelivery installed(platform_, delivery_);
    std::string why;
    const DeliveryOpen opened = installed.Open(&why, /*settle=*/false);
    // Final for a delivery that did not open. For kReady it is a placeholder that the comparison
    // below overwrites.
    Outcome outcome = OutcomeOf(opened, why);
    // If the delivery did not open, the list of differences stays empty, so the log loop and the
    // item list of the report add nothing.
    Comparison comparison;
    std::vector<ItemDifference> unsealed;
    // Must come before the bounds move to the product folder, because the seal is examined in the
    // delivery.
    if (opened == DeliveryOpen::kReady) unsealed = AgainstTheSeal(installed, delivery);
    if (opened == DeliveryOpen::kReady) {
      // Inspecting reads below the product folder; it writes nothing.
      platform_.files.SetBounds(installed.product_folder(), installed.product_folder());
      comparison =
          CompareWithRecord(platform_, installed.record(), installed.product_folder(),
                            installed.product_id(), progress);
      // Appended after the assignment above, which replaces the whole Comparison and would lose
      // anything added earlier.
      comparison.differences.insert(comparison.differences.end(), unsealed.begin(),
                                    unsealed.end());
      // A difference from the seal alone is enough for "damaged", even when every file on disk
      // matches the record.
      const bool intact = comparison.differences.empty();
      outcome = {intact ? ExitCode::kInstalled : ExitCode::kInstalledWithFailures,
                 intact ? "intact" : "damaged", ""};
    }
    for (const ItemDifference& d : comparison.differences) {
      platform_.log.Line(std::string(KindName(d.kind)) + " \"" + ShownName(d.name) +
                         "\": " + Message(d));
    }
    *report = format_ == ReportFormat::kJson
                  ? Json(delivery, installed, comparison, outcome)
                  : Text(delivery, installed, comparison, outcome);
    const std::string summary = Summary(comparison, outcome);
    // The log shows the number that platform_.statuses maps the code to, while Run returns the
    // ExitCode itself.
    platform_.log.Line("finished: " + summary + "; exit status " +
                       std::to_string(ExitStatus(outcome.code, platform_.statuses)));
    ReportRunEnded(platform_, "verify", delivery, outcome.code, summary,
                   {comparison.files, installed.manifest().ModuleNames.size(),
                    comparison.differences.size(), 0});
    return outcome.code;
  }

 private:
  // The recorded files whose bytes the seal the install was held to does not
  // list: the record no longer says what the vendor shipped. Judged only
  // where the program carries seal keys and that very seal (its digest
  // kept in the record) is at hand, verified, in the delivery.
  std::vector<ItemDifference> AgainstTheSeal(const InstalledDelivery& installed,
                                             const std::string& delivery) {
    // An empty result does not prove that the files were checked: it also comes back when no seal
    // could be used.
    std::vector<ItemDifference> out;
    const InstallRecord& record = installed.record();
    // Without a recorded digest or without keys there is nothing to hold the record to, so this
    // returns without a log line.
    if (record.seal_digest.empty() || platform_.seal.keys_pem.empty()) return out;
    const DeliverySeal seal = ExamineSeal(platform_, delivery, installed.manifest());
    // A verified seal is not enough. If the delivery now carries another edition, its seal lists
    // other bytes, and files installed correctly would be reported as changed; the digest ties the
    // seal to this install.
    if (seal.status != SealStatus::kVerified || seal.digest != record.seal_digest) {
      platform_.log.Line("seal: the seal of edition " + record.seal_edition +
                         " this was installed from is not at hand, verified, in the "
                         "delivery: the files are compared with the record alone");
      return out;
    }
    const bool folds = platform_.files.FoldsCase();
    for (std::size_t i = 0; i < record.files.size(); ++i) {
      const RecordedFile& f = record.files[i];
      // The record names files as installed, the seal as delivered. The tests, for instance,
      // deliver "About Intro.txt" and find it installed as "About\About Intro.txt".
      const std::string source = DeliveryPathOf(installed.manifest(), f.path);
      const auto it = seal.by_path.find(FileNameKey(source, folds));
      // Compares the record with the seal, not with the disk. An unlisted path, another size or
      // another hash each leads to a difference; the end check must stay first, as the iterator is
      // dereferenced after it.
      if (it != seal.by_path.end() && it->second->size == f.size &&
          it->second->sha256 == f.sha256) {
        continue;
      }
      out.push_back({ItemKind::kFile, ItemState::kChanged, f.path,
                     "the install record holds bytes the seal of edition " +
                         record.seal_edition + " does not list",
                     i});
    }
    // Each file adds at most one entry to |out|, so the subtraction cannot wrap: 4 recorded files
    // with 1 entry leave 3.
    platform_.log.Line("seal: " + std::to_string(record.files.size() - out.size()) +
                       " recorded files hold the bytes the seal lists");
    return out;
  }

  static Outcome OutcomeOf(DeliveryOpen opened, const std::string& why) {
    switch (opened) {
      case DeliveryOpen::kReady:
        break;
      case DeliveryOpen::kNoManifest:
      // Both cases share one status word; StatusOfOpen picks the exit code and |why| carries the
      // explanation.
      case DeliveryOpen::kNotInstalled:
        return {StatusOfOpen(opened), "not-installed", why};
      case DeliveryOpen::kManifestUnreadable:
        return {StatusOfOpen(opened), "manifest-unreadable", why};
      case DeliveryOpen::kBusy:
        return {StatusOfOpen(opened), "busy", why};
      case DeliveryOpen::kDamaged:
        return {StatusOfOpen(opened), "record-damaged", why};
      case DeliveryOpen::kUnfinished:
        return {StatusOfOpen(opened), "unfinished-run", why};
    }
    return {ExitCode::kInstalled, "intact", ""};
  }

  // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
  static std::size_t Count(const Comparison& c, ItemState state) {
    std::size_t n = 0;
    for (const ItemDifference& d : c.differences) n += d.state == state;
    return n;
  }

  // A run with a reason gives that reason instead of counts. Otherwise the counts by state add up
  // to the total, as in 7 items with 4 missing, 3 changed and 0 unreadable.
  static std::string Summary(const Comparison& c, const Outcome& outcome) {
    if (!outcome.why.empty()) return std::string(outcome.status) + ": " + outcome.why;
    return std::string(outcome.status) + ": " + std::to_string(c.differences.size()) +
           " items differ (" + std::to_string(Count(c, ItemState::kMissing)) +
           " missing, " + std::to_string(Count(c, ItemState::kChanged)) + " changed, " +
           std::to_string(Count(c, ItemState::kUnreadable)) + " unreadable); checked " +
           std::to_string(c.files) + " files (" + std::to_string(c.bytes) + " bytes), " +
           std::to_string(c.folders) + " folders, " + std::to_string(c.values) +
           " values";
  }

  // Where a difference lies, as a reader finds it.
  static std::string Where(const InstalledDelivery& installed, const ItemDifference& d) {
    // The name of a value already holds its key path below this root, so only the root is added.
    if (d.kind == ItemKind::kValue) return "HKEY_LOCAL_MACHINE\\" + d.name;
    return InProductFolder(installed.product_folder(), d.name);
  }

  // Writes one line per difference or a single line for |why|, never both, since a reason is only
  // set when nothing was compared. The summary line comes last in either case.
  std::string Text(const std::string& delivery, const InstalledDelivery& installed,
                   const Comparison& c, const Outcome& outcome) const {
    std::string out;
    for (const ItemDifference& d : c.differences) {
      out += Utf8FromAnsi(Where(installed, d)) + ": error: " + Utf8FromAnsi(Message(d)) +
             " [" + Code(d) + "]\n";
    }
    if (!outcome.why.empty()) {
      out += Utf8FromAnsi(delivery) + ": error: " + Utf8FromAnsi(outcome.why) + " [" +
             std::string(outcome.status) + "]\n";
    }
    out += "verify: " + Utf8FromAnsi(Summary(c, outcome)) + "\n";
    return out;
  }

  // Builds the document by hand in a fixed key order. Strings that come from data must pass
  // through JsonString, or a backslash in a path would break the document.
  std::string Json(const std::string& delivery, const InstalledDelivery& installed,
                   const Comparison& c, const Outcome& outcome) const {
    std::string out = "{\"delivery\": " + JsonString(delivery) +
                      ", \"record\": " + JsonString(installed.id()) +
                      ", \"status\": " + JsonString(outcome.status) +
                      ", \"exit_status\": " +
                      std::to_string(ExitStatus(outcome.code, platform_.statuses));
    // The key is absent, not empty, when the comparison ran.
    if (!outcome.why.empty()) out += ", \"reason\": " + JsonString(outcome.why);
    out += ", \"product\": {\"folder\": " +
           (installed.product_folder().empty() ? std::string("null")
                                               : JsonString(installed.product_folder())) +
           "}, \"items\": [";
    for (std::size_t i = 0; i < c.differences.size(); ++i) {
      const ItemDifference& d = c.differences[i];
      // The separator goes before each item except the first, so the array has no trailing comma.
      out += std::string(i ? ", " : "") + "{\"kind\": " + JsonString(KindName(d.kind)) +
             ", \"name\": " + JsonString(d.name) +
             ", \"path\": " + JsonString(Where(installed, d)) +
             ", \"state\": " + JsonString(StateName(d.state)) +
             ", \"code\": " + JsonString(Code(d)) +
             ", \"message\": " + JsonString(Message(d)) + "}";
    }
    out += "], \"summary\": {\"files\": " + std::to_string(c.files) +
           ", \"bytes\": " + std::to_string(c.bytes) +
           ", \"folders\": " + std::to_string(c.folders) +
           ", \"values\": " + std::to_string(c.values) +
           ", \"missing\": " + std::to_string(Count(c, ItemState::kMissing)) +
           ", \"changed\": " + std::to_string(Count(c, ItemState::kChanged)) +
           ", \"unreadable\": " + std::to_string(Count(c, ItemState::kUnreadable)) +
           "}}\n";
    return out;
  }

  Platform& platform_;
  const Delivery& delivery_;
  ReportFormat format_;
};

}  // namespace

ExitCode RunVerify(Platform& platform, const Delivery& delivery, ReportFormat format,
                   const CompareProgress& progress, std::string* report) {
  return CatchAll(
      platform, /*tell_window=*/false,
      [&] { return VerifyRun(platform, delivery, format).Run(progress, report); },
      [&](const std::string& failure) {
        // An exception can leave Run before it reports its end, so the handler does that here,
        // with empty counts.
        ReportRunEnded(platform, "verify", delivery.folder, ExitCode::kInternalError,
                       failure, {});
        *report = "verify: " + failure + "\n";
      });
}
