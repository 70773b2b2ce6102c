// An installed delivery, as the runs that act on its install record see it
// (uninstall, verify, repair): the delivery's manifest, the record store's
// run lock, and the record checked against the product as it is now.
#ifndef RECORD_INSTALLED_DELIVERY_H_
#define RECORD_INSTALLED_DELIVERY_H_

#include <string>

#include "manifest/delivery.h"
#include "manifest/manifest.h"
#include "platform/platform.h"
#include "record/install_record.h"
#include "record/run_lock.h"
#include "record/unfinished_run.h"

// How far Open came.
enum class DeliveryOpen {
  kReady,               // the record is trusted; the lock is held
  kNoManifest,          // the delivery holds no readable info.txt
  kManifestUnreadable,  // info.txt ends early or overflows a limit
  kBusy,                // another run held the lock past the wait
  kNotInstalled,        // no record of this delivery
  kDamaged,             // a record, the registry or the store cannot be trusted
  kUnfinished,  // a killed run's journal was found and left (Open without settling)
};

class InstalledDelivery {
 public:
  InstalledDelivery(Platform& platform, const Delivery& delivery)
      : platform_(platform), delivery_(delivery), lock_(platform) {}

  // Reads the manifest of |delivery|, takes the run lock (kept until this is
  // destroyed), takes in what other runs stored before it, and loads and
  // checks the delivery's record: whole, naming only what its install can
  // have written, and of the product folder the product's key names now.
  // Until kReady nothing may be written; |why| says what stopped it, for
  // the log and a box.
  //
  // A run killed midway is settled first (record/unfinished_run.h), and
  // said so in the log and the window; with |settle| false (a verify, which
  // writes nothing) it is only found, and Open ends with kUnfinished.
  DeliveryOpen Open(std::string* why, bool settle = true);

  const Manifest& manifest() const { return manifest_; }
  // What Open found of a run killed midway, and did with it.
  const UnfinishedRun& settled() const { return settled_; }
  const std::string& id() const { return id_; }
  const InstallRecord& record() const { return record_; }
  // The product folder, links resolved, as it was found to lie.
  const std::string& product_folder() const { return product_folder_; }
  // Its FolderIdentity id.
  const std::string& product_id() const { return product_id_; }

 private:
  DeliveryOpen TrustedRecord(std::string* why);

  Platform& platform_;
  const Delivery delivery_;
  RunLock lock_;
  Manifest manifest_;
  std::string id_;
  InstallRecord record_;
  UnfinishedRun settled_;
  std::string product_folder_;
  std::string product_id_;
};

#endif  // RECORD_INSTALLED_DELIVERY_H_
