// The record-store port on Windows: one folder per record below
// %ProgramData%\Quendrel\Velmoric 1.0 Module Setup, holding record.txt, the
// delivery's info.txt and a copy of the program, from which Add/Remove
// Programs runs the uninstall, and stamps.txt, the record's stamps; beside
// them run.lock, held open by the run
// that holds the run lock.
#ifndef PLATFORM_WIN32_WIN32_RECORD_STORE_H_
#define PLATFORM_WIN32_WIN32_RECORD_STORE_H_

#include <functional>
#include <string>

#include "platform/record_store.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/window_pump.h"

class Win32RecordStore : public RecordStore {
 public:
  // Records live in |root|, made when missing with access for
  // administrators and SYSTEM only; its parent must exist or be creatable
  // in an existing folder. |program| is the running program's path.
  // To be made on the thread that runs the window.
  Win32RecordStore(std::wstring root, std::wstring program);
  // Gives the run lock up, as Unlock does.
  ~Win32RecordStore() override { Unlock(); }
  Win32RecordStore(const Win32RecordStore&) = delete;
  Win32RecordStore& operator=(const Win32RecordStore&) = delete;

  // |pump| runs while a record is being written, so that the window keeps
  // answering.
  void SetPump(std::function<void()> pump) { pump_.Set(std::move(pump)); }
  // Keeps the run events' source registered, with a stored record's program
  // copy as its message file, while a record is stored (win32_event_log.h);
  // set as a run that saved or removed records lets go of the lock. The
  // machine has one source: only the program's own store keeps it.
  void KeepEventSource() { keeps_event_source_ = true; }

  bool Save(std::string_view id, std::string_view text, std::string_view manifest,
            std::string* err) override;
  // Holds the file run.lock in the store's folder open, sharing nothing.
  LockState TryLock(std::string* err) override;
  void Unlock() override;
  bool Load(std::string_view id, std::string* text, bool* missing,
            std::string* err) override;
  // stamps.txt beside the record, not flushed to disk.
  bool SaveStamps(std::string_view id, std::string_view text, std::string* err) override;
  bool LoadStamps(std::string_view id, std::string* text) override;
  bool StartJournal(std::string_view text, std::string* err) override;
  bool AddToJournal(std::string_view text, bool durable, std::string* err) override;
  bool ResumeJournal(std::size_t keep, std::string* err) override;
  bool LoadJournal(std::string* text, std::string* err) override;
  bool EndJournal(std::string* err) override;
  std::vector<std::string> Ids() override;
  bool Remove(std::string_view id, std::string* err) override;
  std::string Command(std::string_view id, EntryCommand run) override;

  // Whether Remove left something to go at the next restart.
  bool removal_pending() const { return removal_pending_; }

 private:
  bool MakeRoot(std::string* err);
  // Registers the event source with a stored record's program copy as its
  // message file, or takes it away when no record holds one; once a run, as
  // it lets go of the lock.
  void UpdateEventSource();
  // Whether the record |id|'s folder holds a program copy of the store's
  // own, as Save leaves it.
  bool StoresProgramCopy(std::string_view id);
  // The owner this process gives what it makes, asked once (see
  // IsTrustedOwner).
  const std::string& OwnOwner();
  // Save's work, on whichever thread calls it.
  bool SaveNow(std::string_view id, std::string_view text, std::string_view manifest,
               std::string* err);

  std::wstring root_, program_;
  ScopedHandle lock_;     // run.lock, open while the run lock is held
  ScopedHandle journal_;  // the journal, from StartJournal to EndJournal
  bool removal_pending_ = false;
  bool keeps_event_source_ = false;
  bool records_changed_ = false;  // a Save or Remove since the last Unlock
  std::string own_owner_;
  WindowPump pump_;
};

// %ProgramData%\Quendrel\Velmoric 1.0 Module Setup; empty when the folder
// %ProgramData% cannot be found.
std::wstring DefaultRecordFolder();

#endif  // PLATFORM_WIN32_WIN32_RECORD_STORE_H_
