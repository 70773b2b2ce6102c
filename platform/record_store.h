// The record-store port: where the installer keeps, outside the product's
// folder and key, what each delivery installed, so that it can be taken off
// again. A record is a text named by its delivery's id; beside it the store
// keeps a copy of the program and of the delivery's manifest, from which the
// uninstall runs.
//
// No member throws except std::bad_alloc.
#ifndef PLATFORM_RECORD_STORE_H_
#define PLATFORM_RECORD_STORE_H_

#include <string>
#include <string_view>
#include <vector>

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Stores |text| as record |id| (replacing it atomically), with copies of
  // the running program and of the file |manifest|. Returns false, with
  // |err| set, when the record could not be stored.
  virtual bool Save(std::string_view id, std::string_view text, std::string_view manifest,
                    std::string* err) = 0;
  // Reads record |id| into |text|. Returns false, with |err| set, when it
  // cannot be read; |missing| (may be null) tells there is none.
  virtual bool Load(std::string_view id, std::string* text, bool* missing,
                    std::string* err) = 0;
  // The ids of every stored record, sorted.
  virtual std::vector<std::string> Ids() = 0;
  // Removes record |id| with its copies. A copy that is running goes once
  // the layer can remove it (on Windows at the next restart). Returns false,
  // with |err| set, when something stays for good.
  virtual bool Remove(std::string_view id, std::string* err) = 0;
  // The command line that runs record |id|'s program copy to uninstall its
  // delivery, with no window or box when |quiet|; empty text when the store
  // keeps nothing.
  virtual std::string UninstallCommand(std::string_view id, bool quiet) = 0;
};

// The store of a run that keeps no record: Save and Load fail, nothing is
// listed.
RecordStore& NoRecordStore();

#endif  // PLATFORM_RECORD_STORE_H_
