#include "record/installed_delivery.h"

#include "manifest/install_paths.h"
#include "manifest/manifest.h"
#include "record/other_records.h"
#include "record/record_trust.h"
#include "registry/product.h"

DeliveryOpen InstalledDelivery::Open(std::string* why, bool settle) {
  LoadedManifest loaded = LoadManifest(platform_.files, delivery_.folder);
  manifest_ = std::move(loaded.manifest);
  switch (loaded.outcome) {
    case ManifestLoad::kRead:
      break;
    case ManifestLoad::kMissing:
      *why = "the delivery holds no readable info.txt";
      return DeliveryOpen::kNoManifest;
    case ManifestLoad::kUnreadable:
      *why = loaded.error;
      return DeliveryOpen::kManifestUnreadable;
  }
  id_ = RecordId(manifest_.ModuleStrings);

  std::string err;
  // A run that writes nothing makes no store and no lock either: where no
  // record and no unfinished run's journal lies, there is nothing to look at.
  if (!settle) {
    std::string text, journal;
    bool missing = false;
    if (!platform_.records.Load(id_, &text, &missing, &err) && missing &&
        !platform_.records.LoadJournal(&journal, &err) && err.empty()) {
      *why = "no install record " + id_;
      return DeliveryOpen::kNotInstalled;
    }
  }
  // One run at a time from here to the end: another install could write
  // what this run looks at or takes off, another uninstall take the same
  // files.
  switch (lock_.Take(&err)) {
    case LockState::kHeld:
      break;
    case LockState::kBusy:
      *why = "another install or uninstall of Velmoric courses is running";
      return DeliveryOpen::kBusy;
    case LockState::kFailed:
      *why = "the install record store cannot be locked (" + err + ")";
      return DeliveryOpen::kDamaged;
  }
  // Anything another run stored before the lock was taken is seen now.
  if (!platform_.registry.Refresh(&err)) {
    *why = "the registry cannot be read (" + err + ")";
    return DeliveryOpen::kDamaged;
  }
  // What a killed run left is finished or undone before any record is read.
  settled_ = SettleUnfinishedRun(platform_, settle);
  const UnfinishedRun& settled = settled_;
  platform_.files.SetBounds(delivery_.folder, "");
  if (settled.found) {
    platform_.log.Line(settled.summary);
    platform_.window.ShowStatus(settled.summary);
    if (!settled.failure.empty()) platform_.log.Line("  " + settled.failure);
    if (!settle) {
      *why = settled.summary;
      return DeliveryOpen::kUnfinished;
    }
    if (!settled.failure.empty()) {
      *why = "an unfinished run could not be settled (" + settled.failure + ")";
      return DeliveryOpen::kDamaged;
    }
  }
  return TrustedRecord(why);
}

DeliveryOpen InstalledDelivery::TrustedRecord(std::string* why) {
  std::string text, err;
  bool missing = false;
  if (!platform_.records.Load(id_, &text, &missing, &err)) {
    if (missing) {
      *why = "no install record " + id_;
      return DeliveryOpen::kNotInstalled;
    }
    *why = "install record " + id_ + " cannot be read (" + err + ")";
    return DeliveryOpen::kDamaged;
  }
  if (!ParseRecord(text, &record_, &err)) {
    *why = "install record " + id_ + " is damaged (" + err + ")";
    return DeliveryOpen::kDamaged;
  }
  if (!RecordStaysInItsPlace(record_, id_, &err)) {
    *why = "install record " + id_ + " is damaged: " + err;
    return DeliveryOpen::kDamaged;
  }
  product_folder_ = GetProductFolder(platform_);
  const std::string recorded = ShownName(record_.product_folder);
  if (product_folder_.empty()) {
    *why = "Velmoric 1.0 is not found where its key says (the record points to " +
           recorded + "); reinstall or repair Velmoric 1.0 there, then run again";
    return DeliveryOpen::kDamaged;
  }
  FolderIdentity now;
  if (!platform_.files.IdentifyFolder(product_folder_, &now, &err)) {
    *why = "the product folder " + ShownName(product_folder_) + " cannot be opened (" +
           err + ")";
    return DeliveryOpen::kDamaged;
  }
  product_id_ = now.id;
  if (!SameProductFolder(platform_.files, record_, now.id)) {
    *why = "the install record points to " + recorded +
           ", but Velmoric 1.0 now lies in " + ShownName(now.path) +
           "; move Velmoric 1.0 back there, or remove the courses' files by hand";
    return DeliveryOpen::kDamaged;
  }
  // From here on the folder is reached where it was found to lie: a link
  // on the way that is turned elsewhere meanwhile leads nowhere new.
  product_folder_ = now.path;
  return DeliveryOpen::kReady;
}
