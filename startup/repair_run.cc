#include "startup/repair_run.h"

#include <exception>
#include <set>
#include <span>

#include "manifest/delivery_path.h"
#include "manifest/install_paths.h"
#include "platform/message_table.h"
#include "record/installed_delivery.h"
#include "record/record_compare.h"
#include "record/run_journal.h"
#include "registry/product.h"
#include "startup/run_endings.h"
#include "startup/run_report.h"

namespace {

// Tells the copy what the one file it is asked for must hold.
class RepairCopy : public CopyObserver {
 public:
  explicit RepairCopy(const RecordedFile& file) : file_(file) {}
  bool Known(std::string_view, KnownContent* known) override {
    *known = {file_.size, file_.sha256, /*source_must_match=*/true};
    return true;
  }
  void FileCopied(std::string_view, std::uint64_t, std::string_view, CopyOutcome outcome,
                  std::string_view) override {
    outcome_ = outcome;
  }
  void FolderCreated(std::string_view) override {}
  CopyOutcome outcome() const { return outcome_; }

 private:
  const RecordedFile& file_;
  CopyOutcome outcome_ = CopyOutcome::kCreated;
};

class RepairRun {
 public:
  RepairRun(Platform& platform, const Delivery& delivery, SealOptions options)
      : platform_(platform), delivery_(delivery), options_(options) {}

  ExitCode Run() {
    const std::string& delivery = delivery_.folder;
    // Security: nothing is written until the record is trusted.
    platform_.files.SetBounds(delivery, "");
    Log("repair; delivery: " + delivery);
    ReportRunStarted(platform_, "repair", delivery);
    InstalledDelivery installed(platform_, delivery_);
    std::string why;
    const DeliveryOpen opened = installed.Open(&why);
    counts_.courses = installed.manifest().ModuleNames.size();
    switch (opened) {
      case DeliveryOpen::kReady:
        break;
      case DeliveryOpen::kNoManifest:
      case DeliveryOpen::kNotInstalled:
        Log("refused: " + why);
        return Tell(StatusOfOpen(opened), LoadMessage(platform_, kMsgNothingChanged));
      case DeliveryOpen::kManifestUnreadable:
        Log("manifest: " + why);
        return Tell(StatusOfOpen(opened),
                    LoadMessage(platform_, kMsgManifestUnreadable) + "\n" + why);
      case DeliveryOpen::kBusy:
        return Tell(StatusOfOpen(opened), LoadMessage(platform_, kMsgBusy));
      case DeliveryOpen::kDamaged:
      case DeliveryOpen::kUnfinished:
        Log("not repaired: anything, since " + why);
        return Tell(StatusOfOpen(opened),
                    LoadMessage(platform_, kMsgRepairIncomplete) + "\n" + why);
    }
    const InstallRecord& record = installed.record();
    const std::string& folder = installed.product_folder();
    platform_.files.SetBounds(delivery, folder);
    const Comparison found =
        CompareWithRecord(platform_, record, folder, installed.product_id(), {});
    Log("install record " + installed.id() + ": " + std::to_string(found.files) +
        " files, " + std::to_string(found.folders) + " folders, " +
        std::to_string(found.values) + " values; " +
        std::to_string(found.differences.size()) + " differ");
    source_ = delivery;
    if (!ShipsAny(installed, found, delivery) && !record.source.empty()) {
      // Started from the record store, as Windows' Repair starts it, the
      // program sits beside a copy of info.txt alone: the files are read
      // from the delivery folder the install read. A file is copied only
      // when it holds what was installed, so whatever lies there now brings
      // nothing else in.
      source_ = record.source;
      Log("the files are read from " + ShownName(source_) +
          ", where they were installed from");
      platform_.files.SetBounds(source_, folder);
    }
    // Before anything is written: the seal of the folder the files come
    // from. A repair writes back only bytes that the seal lists as well.
    seal_ = ExamineSeal(platform_, source_, installed.manifest());
    std::string refusal;
    if (!SealAllows(platform_, seal_, options_.allow_unsealed, &refusal)) {
      Log("refused: the delivery's seal does not hold");
      return Tell(ExitCode::kRefused,
                  LoadMessage(platform_, kMsgRepairSealRefused) + "\n" + refusal);
    }
    // Every copy below writes a recorded file back, so a killed repair
    // leaves nothing no record owns; its journal names the folders its
    // temporary copies lie in, for the next run to clear.
    std::string err;
    if (!found.differences.empty() &&
        !journal_.Start(RunKind::kRepair, installed.id(), folder, installed.product_id(),
                        platform_.files.ScratchToken(), &err)) {
      Log("repair journal cannot be written: " + err);
    }
    for (const ItemDifference& d : found.differences) {
      switch (d.kind) {
        case ItemKind::kFile:
          File(installed, record.files[d.index], d);
          break;
        case ItemKind::kFolder:
          Folder(folder, d);
          break;
        case ItemKind::kValue:
          Value(record.values[d.index], d);
          break;
      }
    }
    if (wrote_values_) {
      std::string err;
      if (!platform_.registry.Flush(&err)) {
        busy_ = platform_.registry.FlushWasBusy();
        for (const std::string& line : values_) Fail(line + " (" + err + ")");
      } else {
        for (const std::string& line : values_) Repaired(line);
      }
    }
    // The folders it removed files through go before the journal that names
    // them.
    for (const std::string& in : asides_) {
      platform_.files.ClearScratch(InProductFolder(folder, in),
                                   platform_.files.ScratchToken());
    }
    journal_.End();
    totals_ = std::to_string(repaired_) + " repaired, " + std::to_string(failed_.size()) +
              " not repaired";
    if (!failed_.empty()) {
      const std::string box =
          ListedBox(LoadMessage(platform_, kMsgRepairIncomplete), failed_);
      // Busy alone: the values are repaired when the repair is run again.
      const bool busy = busy_ && failed_.size() == values_.size();
      return Tell(busy ? ExitCode::kBusy : ExitCode::kInstalledWithFailures, box);
    }
    return Tell(ExitCode::kInstalled,
                LoadMessage(platform_, repaired_ ? kMsgRepaired : kMsgIntact));
  }

 private:
  // Whether |delivery| holds any of the files that differ.
  bool ShipsAny(const InstalledDelivery& installed, const Comparison& found,
                const std::string& delivery) {
    for (const ItemDifference& d : found.differences) {
      if (d.kind != ItemKind::kFile) continue;
      const std::string source = DeliveryPathOf(installed.manifest(), d.name);
      if (!source.empty() && platform_.files.FileExists(delivery + "\\" + source))
        return true;
    }
    return false;
  }

  void File(const InstalledDelivery& installed, const RecordedFile& file,
            const ItemDifference& d) {
    const std::string shown = "file \"" + ShownName(file.path) + "\"";
    if (d.state == ItemState::kUnreadable) {
      return Fail(shown + " (" + d.detail + ")");
    }
    const std::string source = DeliveryPathOf(installed.manifest(), file.path);
    if (source.empty()) return Fail(shown + " (the delivery does not ship it)");
    if (seal_.status == SealStatus::kVerified) {
      const auto it =
          seal_.by_path.find(FileNameKey(source, platform_.files.FoldsCase()));
      if (it == seal_.by_path.end() || it->second->size != file.size ||
          it->second->sha256 != file.sha256) {
        return Fail(shown + " (the seal does not list the bytes that were installed)");
      }
    }
    const std::string target = InProductFolder(installed.product_folder(), file.path);
    std::string err;
    if (!MakeFolders(installed.product_folder(), file.path, &err)) {
      return Fail(shown + " (" + err + ")");
    }
    const std::size_t cut = file.path.rfind('\\');
    const std::string in = cut == std::string::npos ? "" : file.path.substr(0, cut);
    if (asides_.insert(in).second) journal_.Aside(in);
    // The installed bytes, but not as the install made the file (a set-id
    // bit, write for every account, another owner): a copy would find them
    // in place and leave the file, so it goes first and a fresh one is made.
    FileFacts there;
    if (d.state == ItemState::kChanged &&
        platform_.files.Inspect(target, file.size, &there, &err) &&
        there.kind == FileKind::kFile && there.sha256 == file.sha256 &&
        !platform_.files.RemoveFileIfUnchanged(
            target, ExpectedFile("", file.size, file.sha256), &there, &err)) {
      return Fail(shown + " (" + err + ")");
    }
    err.clear();
    RepairCopy copy(file);
    platform_.files.SetCopyObserver(&copy);
    const bool copied = platform_.files.CopyFile(source_ + "\\" + source, target, &err);
    platform_.files.SetCopyObserver(nullptr);
    if (!copied) return Fail(shown + " (" + err + ")");
    Repaired(shown + (d.state == ItemState::kMissing
                          ? ": copied again"
                          : ": replaced with the installed edition"));
  }

  // Makes the folders along |path| below |product_folder| that are missing.
  bool MakeFolders(const std::string& product_folder, std::string_view path,
                   std::string* err) {
    for (std::size_t cut = path.find('\\'); cut != std::string_view::npos;
         cut = path.find('\\', cut + 1)) {
      const std::string folder = InProductFolder(product_folder, path.substr(0, cut));
      if (made_.count(folder) || platform_.files.FolderExists(folder)) continue;
      if (!platform_.files.CreateFolder(folder, err)) return false;
      made_.insert(folder);
      Repaired("folder \"" + ShownName(path.substr(0, cut)) + "\": made again");
    }
    return true;
  }

  void Folder(const std::string& product_folder, const ItemDifference& d) {
    const std::string shown = "folder \"" + ShownName(d.name) + "\"";
    if (d.state != ItemState::kMissing) return Fail(shown + " (" + d.detail + ")");
    std::string err;
    if (!MakeFolders(product_folder, d.name + "\\", &err)) Fail(shown + " (" + err + ")");
  }

  void Value(const RecordedValue& v, const ItemDifference& d) {
    (void)d;
    const std::string shown = "value " + ShownName(v.name) + " of " + ShownName(v.key);
    Registry& registry = platform_.registry;
    ScopedRegKey key(registry);
    if (const long r = registry.CreateKey(kHkeyLocalMachine, v.key, "", 0, kKeyAllAccess,
                                          nullptr, key.receive(), nullptr);
        r != kRegOk) {
      return Fail(shown + " (error " + std::to_string(r) + ")");
    }
    if (const long r = SetStringValue(registry, key.get(), v.name, v.text); r != kRegOk) {
      return Fail(shown + " (error " + std::to_string(r) + ")");
    }
    // Logged as written once the registry has stored it.
    wrote_values_ = true;
    values_.push_back(shown);
  }

  void Repaired(const std::string& line) {
    ++repaired_;
    Log(line + (line.find(": ") == std::string::npos ? ": written again" : ""));
  }
  void Fail(const std::string& item) {
    failed_.push_back(item);
    Log("not repaired: " + item);
  }
  ExitCode Tell(ExitCode code, const std::string& text) {
    const unsigned style = code == ExitCode::kInstalled ? kMbOk : kMbIconExclamation;
    platform_.window.MessageBox(text, style, std::nullopt);
    const std::string summary =
        totals_.empty() ? std::string("nothing repaired") : totals_;
    Log("finished: " + summary + "; exit status " +
        std::to_string(ExitStatus(code, platform_.statuses)));
    counts_.done = repaired_;
    counts_.failed = failed_.size();
    ReportRunEnded(platform_, "repair", delivery_.folder, code, summary, counts_);
    return code;
  }
  void Log(const std::string& line) { platform_.log.Line(line); }

  Platform& platform_;
  const Delivery& delivery_;
  SealOptions options_;
  DeliverySeal seal_;
  std::string source_;  // the folder the files are copied from
  std::set<std::string> made_;
  std::set<std::string> asides_;  // told to the journal
  RunJournal journal_{platform_.records};
  std::vector<std::string> failed_, values_;
  bool wrote_values_ = false;
  std::size_t repaired_ = 0;
  bool busy_ = false;  // another run held the stored registry past the wait
  std::string totals_;
  RunTotals counts_;  // for the closing event
};

}  // namespace

ExitCode RunRepair(Platform& platform, const Delivery& delivery, SealOptions seal) {
  return CatchAll(
      platform, /*tell_window=*/true,
      [&] { return RepairRun(platform, delivery, seal).Run(); },
      [&](const std::string& failure) {
        ReportRunEnded(platform, "repair", delivery.folder, ExitCode::kInternalError,
                       failure, {});
      });
}
