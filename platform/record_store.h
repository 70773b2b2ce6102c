// The record-store port: where the installer keeps, outside the product's
// folder and key, what each delivery installed, so that it can be taken off
// again. A record is a text named by its delivery's id; beside it the store
// keeps a copy of the program and of the delivery's manifest, from which the
// uninstall runs.
//
// No member throws except std::bad_alloc.
#ifndef PLATFORM_RECORD_STORE_H_
#define PLATFORM_RECORD_STORE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// No run writes a record this large; a longer one is damaged, or planted.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{256} << 20;

// The outcome of RecordStore::TryLock.
// What a command of the uninstall entry runs.
enum class EntryCommand {
  kUninstall,       // the uninstall, with its window and boxes
  kQuietUninstall,  // the uninstall, with no window or box
  kRepair,          // the repair, with its window and boxes
};

enum class LockState { kHeld, kBusy, kFailed };

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Stores |text| as record |id| (replacing it atomically), with copies of
  // the running program and of the file |manifest|. Returns false, with
  // |err| set, when the record could not be stored.
  virtual bool Save(std::string_view id, std::string_view text, std::string_view manifest,
                    std::string* err) = 0;
  // Takes the store's run lock without waiting: kHeld once this process holds
  // it (until Unlock or the process ends), kBusy while another run holds it,
  // kFailed, with |err| set, when it cannot be taken. Every run that reads or
  // writes records holds it from before its first read until it has stored.
  virtual LockState TryLock(std::string* err) = 0;
  // Gives the run lock up; does nothing when it is not held.
  virtual void Unlock() = 0;
  // Reads record |id| into |text|. Returns false, with |err| set, when it
  // cannot be read or is longer than kMaxRecordBytes; |missing| (may be null)
  // tells there is none at all.
  virtual bool Load(std::string_view id, std::string* text, bool* missing,
                    std::string* err) = 0;
  // Keeps |text| beside record |id| as its stamps (see record/record_stamps.h),
  // replacing any: a cache, not flushed to disk. Returns false, with |err|
  // set, when it could not be kept; a store that keeps none returns true.
  virtual bool SaveStamps(std::string_view id, std::string_view text, std::string* err);
  // Reads the stamps kept beside record |id| into |text|, with the same
  // care as the record itself. Returns false when there are none to trust.
  virtual bool LoadStamps(std::string_view id, std::string* text);
  // The journal of the run that holds the run lock: what it is about to
  // change, so that a later run can finish or undo it (record/run_journal.h).
  // One at a time. Starts it as |text|, replacing any, and flushes it to disk.
  // Returns false, with |err| set, when it could not be stored.
  virtual bool StartJournal(std::string_view text, std::string* err);
  // Adds |text| to the journal, flushing all of it to disk when |durable|.
  // Returns false, with |err| set, when it could not be added.
  virtual bool AddToJournal(std::string_view text, bool durable, std::string* err);
  // Opens the journal a killed run left for adding to, cut to its first
  // |keep| bytes (the lines that run finished writing), so that the run that
  // settles it can name its own scratch names there first. Returns false,
  // with |err| set, when it could not be opened so.
  virtual bool ResumeJournal(std::size_t keep, std::string* err);
  // Reads the journal a run left into |text|, with the record's care.
  // Returns false when there is none (|err| empty) or it cannot be read
  // (|err| set).
  virtual bool LoadJournal(std::string* text, std::string* err);
  // Removes the journal. Returns false, with |err| set, when it stays.
  virtual bool EndJournal(std::string* err);
  // The ids of every stored record, sorted.
  virtual std::vector<std::string> Ids() = 0;
  // Removes record |id| with its copies and stamps. A copy that is running goes once
  // the layer can remove it (on Windows at the next restart). Returns false,
  // with |err| set, when something stays for good.
  virtual bool Remove(std::string_view id, std::string* err) = 0;
  // The command line that runs record |id|'s program copy for |run| of its
  // delivery; empty text when the store keeps nothing.
  virtual std::string Command(std::string_view id, EntryCommand run) = 0;
};

// Whether |id| may name a record: ids are the installer's own, letters,
// digits and '-', and fewer than 100 of them. Anything else is never used as
// a name in the store.
bool ValidId(std::string_view id);

// Whether the entry |name| of the store's folder is listed by Ids(), told
// whether it is a plain folder (no link, no reparse point) and whether
// something stands under the record file's name in it. A plain folder
// without a record is what a run killed while it removed the record leaves:
// none. Whatever else stands under a record's name is listed, so that its
// Load fails and a run that cannot tell what it holds removes nothing.
bool ListedAsRecord(std::string_view name, bool plain_folder, bool holds_record);

// The store of a run that keeps no record: Save and Load fail, nothing is
// listed.
RecordStore& NoRecordStore();

#endif  // PLATFORM_RECORD_STORE_H_
