#include "startup/uninstall_run.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "install/install_state.h"
#include "manifest/install_paths.h"
#include "platform/message_table.h"
#include "platform/scratch_names.h"
#include "record/file_takeoff.h"
#include "record/install_record.h"
#include "record/installed_delivery.h"
#include "record/kept_files.h"
#include "record/other_records.h"
#include "record/run_journal.h"
#include "record/value_takeoff.h"
#include "registry/module_registration.h"
#include "registry/product.h"
#include "registry/uninstall_entry.h"
#include "startup/run_endings.h"
#include "startup/run_report.h"

namespace {

// Why the uninstall stops before it removes anything.
struct Refusal {
  ExitCode code;
  std::string why;  // for the log and the box
};

class Removal {
 public:
  Removal(Platform& platform, const InstallRecord& record, std::string product_folder)
      : platform_(platform), record_(record), folder_(std::move(product_folder)) {}

  // The files and folders of the record, and those of earlier installs into
  // a folder that is the product's again; what earlier installs left where
  // the product no longer lies is kept, and named.
  void Files(const OthersHold& others, std::string_view product_id) {
    Files(others, record_.files, record_.folders);
    for (const ElsewhereFolder& e : record_.elsewhere) {
      if (IsProductFolder(platform_.files, e, product_id)) {
        Files(others, e.files, e.folders);
        continue;
      }
      if (e.files.empty()) continue;
      for (const RecordedFile& f : e.files) {
        Log("file \"" + ShownName(f.path) + "\" in " + ShownName(e.product_folder) +
            ": kept, Velmoric 1.0 no longer lies there");
      }
      kept_.push_back(std::to_string(e.files.size()) + " files in " +
                      ShownName(e.product_folder) +
                      " (installed there before Velmoric 1.0 moved)");
      kept_total_ += e.files.size();
    }
  }

  void Files(const OthersHold& others, const std::vector<RecordedFile>& recorded,
             const std::vector<std::string>& folders) {
    FileSystem& files = platform_.files;
    const bool folds_case = files.FoldsCase();
    for (const RecordedFile& f : recorded) {
      const std::string path = InProductFolder(folder_, f.path);
      const std::string shown = "file \"" + ShownName(f.path) + "\"";
      const bool kept = HasKept(f.path);
      std::string not_handed;
      const FileFate fate = SettleFileFate(
          platform_, folder_, f, record_.id,
          others.FileHolders(FileNameKey(f.path, folds_case)), kept, &not_handed);
      if (fate == FileFate::kLater) {
        // The file and what was kept of it stay, and so does the record.
        Fail(shown + " (" + NotHandedOverText(not_handed) + ")");
        continue;
      }
      if (fate == FileFate::kKeepHeld) {
        // Counted, not listed: sharing is what deliveries of one product do.
        ++kept_total_;
        Log(shown + ": kept, another installed delivery holds it too");
        continue;
      }
      if (fate == FileFate::kKeepFound) {
        Keep(shown, "it was there before the install");
        continue;
      }
      // Checked and removed (or put back) in one step, on the same file.
      FileFacts facts;
      std::string err;
      switch (TakeOffFile(platform_, folder_, f.path, f.size, f.sha256, record_.owner,
                          record_.id, fate == FileFate::kPutBack, &facts, &err, &kept)) {
        case TakeOff::kRemoved:
          Removed(shown);
          break;
        case TakeOff::kPutBack:
          ++removed_;
          Log(shown + ": removed, and what stood there before the install put back");
          break;
        case TakeOff::kGone:
          Log(shown + ": already gone");
          break;
        case TakeOff::kFolder:
          Keep(shown, "a folder stands there now");
          break;
        case TakeOff::kOtherOwner:
          Keep(shown, "it belongs to another account (" + facts.owner + ")");
          break;
        case TakeOff::kChanged:
          Keep(shown, "changed since the install");
          break;
        case TakeOff::kFailed:
          // What cannot be read now (open in a player, a link put in its
          // place) stays, and so does the record, so that a later run can
          // finish.
          Fail(shown + " (cannot be checked: " + err + ")");
          break;
      }
    }
    // Parents come first in the record: deepest first here.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      const std::string path = InProductFolder(folder_, *it);
      const std::string shown = "folder \"" + ShownName(*it) + "\"";
      // A folder another installed delivery holds too is the last one's to
      // take off.
      if (others.folders.count(FileNameKey(*it, folds_case))) {
        Log(shown + ": kept, another installed delivery holds it too");
        continue;
      }
      FileFacts facts;
      std::string err;
      if (!files.Inspect(path, 0, &facts, &err)) {
        if (facts.kind != FileKind::kMissing) Keep(shown, err);
        continue;
      }
      if (facts.kind != FileKind::kFolder) {
        Keep(shown, "no folder stands there now");
      } else if (!OwnedByInstaller(facts)) {
        Keep(shown, "it belongs to another account (" + facts.owner + ")");
      } else if (files.RemoveFolder(path, &err)) {
        Removed(shown);
      } else {
        // One that still holds what is kept, or another's files, stays.
        Log(shown + ": kept (" + err + ")");
      }
    }
  }

  // Whether this delivery kept what stood at |path| before its install. Each
  // folder is listed once for the kept copies in it: a look per file would
  // cost a walk to the folder for each of tens of thousands.
  bool HasKept(const std::string& path) {
    const std::size_t cut = path.rfind('\\');
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut);
    auto it = kept_in_.find(folder);
    if (it == kept_in_.end()) {
      std::set<std::string> names;
      std::vector<FolderEntry> entries;
      std::string err;
      const std::string prefix = ScratchPrefix(record_.id);
      if (platform_.files.ListFolder(InProductFolder(folder_, folder), &entries, &err)) {
        for (const FolderEntry& e : entries) {
          if (e.name.starts_with(prefix)) names.insert(e.name);
        }
      }
      it = kept_in_.emplace(folder, std::move(names)).first;
    }
    return it->second.count(KeptPath(path, record_.id)
                                .substr(cut == std::string::npos ? 0 : cut + 1)) > 0;
  }

  // Registry changes are logged once they are stored (see Flush).
  void Values(const OthersHold& others) {
    Registry& registry = platform_.registry;
    std::set<std::string> keys;
    for (const RecordedValue& v : record_.values) {
      const std::string shown = "value " + ShownName(v.name) + " of " + ShownName(v.key);
      const auto other = others.values.find(ValueKey(v));
      if (!others.records.empty() &&
          FoldedName(v.key) == FoldedName(kSetupRegistryPath)) {
        Later(shown + ": kept, another delivery is installed");
        continue;
      }
      // The same course in another installed delivery: it gets back what
      // that delivery wrote, the last in the store where several did.
      const bool held = other != others.values.end();
      const std::string whose =
          held ? "another installed delivery wrote" : "it held before the install";
      std::string err;
      switch (
          TakeOffValue(registry, v, held ? &other->second.back()->text : nullptr, &err)) {
        case ValueTakeOff::kGone:
          Later(shown + ": already gone");
          break;
        case ValueTakeOff::kChanged:
          kept_.push_back(shown + " (changed since the install)");
          ++kept_total_;
          Later(shown + ": kept, changed since the install");
          break;
        case ValueTakeOff::kSame:
          Later(shown + ": kept, " + whose + " the same");
          break;
        case ValueTakeOff::kSetBack:
          Later(shown + ": set back to what " + whose);
          break;
        case ValueTakeOff::kRemoved:
          Later(shown + ": removed");
          ++pending_removed_;
          break;
        case ValueTakeOff::kFailed:
          Fail(shown + " (" + err + ")");
          break;
      }
      keys.insert(v.key);
    }
    if (record_.version < 2) {
      // Records of the first format do not say which keys the install made:
      // keys left empty go, up to the product's own key, which stays.
      for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const bool course =
            FoldedName(*it).starts_with(FoldedName(ProductRegistryPath) + "\\");
        RemoveEmptyKeys(registry, *it,
                        course ? std::string(ProductRegistryPath) : "SOFTWARE\\Quendrel");
      }
      return;
    }
    // The keys the install made go once empty, deepest first; a key that
    // was there before stays, empty or not.
    RemoveMadeKeys(registry, record_.keys);
  }

  void Entry() {
    std::string err;
    if (record_.entry_key.empty()) return;
    if (!RemoveUninstallEntry(platform_, record_.entry_key, record_.entry_keys_created,
                              &err)) {
      Fail("uninstall entry (" + err + ")");
    } else {
      Later("uninstall entry: removed");
      ++pending_removed_;
    }
  }

  // Stores the registry's changes; only then are they logged as made.
  void Flush() {
    std::string err;
    if (!platform_.registry.Flush(&err)) {
      busy_ = platform_.registry.FlushWasBusy();
      Fail("registry changes (" + err + "); no value was removed");
      return;
    }
    for (const std::string& line : later_) Log(line);
    removed_ += pending_removed_;
  }

  void RemovedRecord(const std::string& line) { Removed(line); }
  void Fail(const std::string& item) {
    failed_.push_back(item);
    Log("not removed: " + item);
  }
  const std::vector<std::string>& failed() const { return failed_; }
  // Another run held the stored registry past the wait.
  bool busy() const { return busy_; }
  const std::vector<std::string>& kept() const { return kept_; }
  std::size_t removed() const { return removed_; }
  std::size_t kept_count() const { return kept_total_; }

 private:
  bool OwnedByInstaller(const FileFacts& facts) const {
    // Records of older installs do not say who installed.
    return record_.owner.empty() || facts.owner == record_.owner;
  }
  void Log(const std::string& line) { platform_.log.Line(line); }
  void Later(const std::string& line) { later_.push_back(line); }
  void Removed(const std::string& shown) {
    ++removed_;
    Log(shown + ": removed");
  }
  void Keep(const std::string& shown, const std::string& why) {
    kept_.push_back(shown + " (" + why + ")");
    ++kept_total_;
    Log(shown + ": kept, " + why);
  }
  Platform& platform_;
  const InstallRecord& record_;
  const std::string folder_;
  std::vector<std::string> failed_, kept_, later_;
  bool busy_ = false;
  std::map<std::string, std::set<std::string>> kept_in_;  // HasKept's listings
  std::size_t removed_ = 0, pending_removed_ = 0, kept_total_ = 0;
};

class UninstallRun {
 public:
  UninstallRun(Platform& platform, const Delivery& delivery)
      : platform_(platform), delivery_(delivery) {}

  ExitCode Run() {
    const std::string& delivery = delivery_.folder;
    // Security: nothing is written until the record names what is ours.
    platform_.files.SetBounds(delivery, "");
    Log("uninstall; delivery: " + delivery);
    ReportRunStarted(platform_, "uninstall", delivery);
    InstalledDelivery delivery_record(platform_, delivery_);
    std::string why;
    const DeliveryOpen opened = delivery_record.Open(&why);
    counts_.courses = delivery_record.manifest().ModuleNames.size();
    switch (opened) {
      case DeliveryOpen::kReady:
        break;
      case DeliveryOpen::kNotInstalled:
        // This very uninstall, killed after it removed the record, was
        // finished just now.
        if (delivery_record.settled().finished &&
            delivery_record.settled().kind == "uninstall" &&
            delivery_record.settled().id == delivery_record.id()) {
          totals_ = "finished the uninstall that was stopped";
          return Tell(ExitCode::kInstalled, LoadMessage(platform_, kMsgRemoved), kMbOk);
        }
        [[fallthrough]];
      case DeliveryOpen::kNoManifest:
        Log("refused: " + why);
        return Tell(StatusOfOpen(opened), LoadMessage(platform_, kMsgNotInstalled),
                    kMbIconExclamation);
      case DeliveryOpen::kManifestUnreadable: {
        const std::string text =
            LoadMessage(platform_, kMsgManifestUnreadable) + "\n" + why;
        Log("manifest: " + text);
        return Tell(StatusOfOpen(opened), text, kMbIconExclamation);
      }
      case DeliveryOpen::kBusy:
        return Tell(StatusOfOpen(opened), LoadMessage(platform_, kMsgBusy),
                    kMbIconExclamation);
      case DeliveryOpen::kDamaged:
      case DeliveryOpen::kUnfinished:
        return Damaged(why);
    }
    const std::string& id = delivery_record.id();
    const InstallRecord& record = delivery_record.record();
    const std::string& product_folder = delivery_record.product_folder();
    product_id_ = delivery_record.product_id();
    Log("install record " + id + ": " + std::to_string(record.files.size()) +
        " files in " + ShownName(product_folder));

    std::string err;
    const OthersHold others = ReadOthers(platform_, id, product_id_);
    if (!others.unreadable.empty()) {
      return Damaged(others.unreadable + " cannot be read and may hold the same files");
    }
    platform_.files.SetBounds(product_folder, product_folder);
    // The folders it sets files aside in are written ahead, so that a run
    // that finds this one killed puts back what it had set aside.
    RunJournal journal(platform_.records);
    if (!journal.Start(RunKind::kUninstall, id, product_folder, product_id_,
                       platform_.files.ScratchToken(), &err)) {
      return Damaged("its journal cannot be written (" + err + ")");
    }
    std::set<std::string> folders;
    for (const RecordedFile& f : record.files) {
      const std::size_t cut = f.path.rfind('\\');
      folders.insert(cut == std::string::npos ? "" : f.path.substr(0, cut));
    }
    for (const ElsewhereFolder& e : record.elsewhere) {
      for (const RecordedFile& f : e.files) {
        const std::size_t cut = f.path.rfind('\\');
        folders.insert(cut == std::string::npos ? "" : f.path.substr(0, cut));
      }
    }
    for (const std::string& folder : folders) journal.Aside(folder);
    Removal removal(platform_, record, product_folder);
    removal.Files(others, product_id_);
    removal.Values(others);
    if (removal.failed().empty()) removal.Entry();
    removal.Flush();
    if (removal.failed().empty() && !journal.Commit("", &err)) {
      removal.Fail("install record " + id + " (its journal: " + err + ")");
    }
    if (removal.failed().empty()) {
      if (!platform_.records.Remove(id, &err)) {
        // Left behind, it would keep other deliveries' files "shared" for good.
        removal.Fail("install record " + id + " (" + err + ")");
      } else {
        removal.RemovedRecord("install record " + id);
      }
    }
    // The folders it removed files through go before the journal that names
    // them.
    for (const std::string& folder : folders) {
      platform_.files.ClearScratch(InProductFolder(product_folder, folder),
                                   platform_.files.ScratchToken());
    }
    journal.End();
    return Finish(removal);
  }

 private:
  // Removes nothing: the run ends with status 1, saying why.
  ExitCode Damaged(const std::string& why) {
    Log("not removed: anything, since " + why);
    totals_ = "nothing removed";
    return Tell(ExitCode::kInstalledWithFailures,
                LoadMessage(platform_, kMsgRemovalIncomplete) + "\n" + why,
                kMbIconExclamation);
  }

  ExitCode Finish(const Removal& removal) {
    totals_ = std::to_string(removal.removed()) + " removed, " +
              std::to_string(removal.kept_count()) + " kept, " +
              std::to_string(removal.failed().size()) + " failed";
    counts_.done = removal.removed();
    counts_.failed = removal.failed().size();
    counts_.kept = removal.kept_count();
    if (!removal.failed().empty()) {
      // Busy alone: what is left goes when the uninstall is run again.
      const bool busy = removal.busy() && removal.failed().size() == 1;
      return Tell(
          busy ? ExitCode::kBusy : ExitCode::kInstalledWithFailures,
          ListedBox(LoadMessage(platform_, kMsgRemovalIncomplete), removal.failed()),
          kMbIconExclamation);
    }
    if (!removal.kept().empty()) {
      return Tell(ExitCode::kInstalled,
                  ListedBox(LoadMessage(platform_, kMsgRemovedButKept), removal.kept()),
                  kMbOk);
    }
    return Tell(ExitCode::kInstalled, LoadMessage(platform_, kMsgRemoved), kMbOk);
  }

  ExitCode Tell(ExitCode code, const std::string& text, unsigned style) {
    platform_.window.MessageBox(text, style, std::nullopt);
    const std::string summary =
        totals_.empty() ? std::string("nothing removed") : totals_;
    Log("finished: " + summary + "; exit status " +
        std::to_string(ExitStatus(code, platform_.statuses)));
    ReportRunEnded(platform_, "uninstall", delivery_.folder, code, summary, counts_);
    return code;
  }

  void Log(const std::string& line) { platform_.log.Line(line); }

  Platform& platform_;
  const Delivery& delivery_;
  std::string product_id_;
  std::string totals_;
  RunTotals counts_;  // for the closing event
};

}  // namespace

ExitCode RunUninstall(Platform& platform, const Delivery& delivery) {
  return CatchAll(
      platform, /*tell_window=*/true,
      [&] { return UninstallRun(platform, delivery).Run(); },
      [&](const std::string& failure) {
        ReportRunEnded(platform, "uninstall", delivery.folder, ExitCode::kInternalError,
                       failure, {});
      });
}
