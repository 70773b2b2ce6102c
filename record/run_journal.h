// The journal a run keeps of what it is about to change, written ahead of
// each change into the record store, so that a run killed at any moment
// leaves the next one enough to finish it or undo it exactly
// (record/unfinished_run.h). The record says what is installed; the
// journal says what is becoming so.
//
// Its start is flushed to disk before the first change. Each later line is
// written before the change it names, without a flush of its own: a killed
// process loses nothing it wrote, and the journal is flushed again before the
// record and the registry are stored. A run ends in one of two ways: its
// record is stored (install, repair) or removed (uninstall) after a "commit"
// line that names it, and the journal goes; or the run is killed, and the
// next run finds the journal.
#ifndef RECORD_RUN_JOURNAL_H_
#define RECORD_RUN_JOURNAL_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

enum class RunKind { kInstall, kUninstall, kRepair };

// What stood under a name before the run wrote there.
enum class Before : char {
  kAbsent = '0',   // nothing: what stands there now the run made
  kOwn = '1',      // a file an earlier install of the same delivery recorded
  kForeign = '2',  // a file of someone else: a copy over it keeps it
};

// One journal line, as read back.
struct JournalLine {
  std::vector<std::string> fields;
};

class RunJournal {
 public:
  explicit RunJournal(RecordStore& store) : store_(store) {}
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Stores the journal's start, flushed to disk: the run |kind| of the
  // delivery |id| on the product folder |product_folder| (FolderIdentity id
  // |product_id|), whose scratch names carry |token|. Returns false, with
  // |err| set, when it could not be stored: the run must then change nothing.
  bool Start(RunKind kind, std::string_view id, std::string_view product_folder,
             std::string_view product_id, std::string_view token, std::string* err);
  bool started() const { return started_; }

  // Names below the product folder ("\"-joined) about to be written, with
  // what stood there.
  void Name(std::string_view path, bool folder, Before before);
  void Names(std::string_view lines);  // NameLine texts, added at once
  static void NameLine(std::string_view path, bool folder, Before before,
                       std::string* out);
  // The line a run that settles this journal adds, flushed, before it
  // changes anything: its own scratch names carry |token|, so that a run
  // after it clears them too should it be killed while it settles.
  static void SettlerLine(std::string_view token, std::string* out);
  // The folder |folder| holds files an earlier install of the same delivery
  // recorded that the run may write over, keeping each under its token
  // (KeptPath): a later run finds those by their names.
  static void OwnInLine(std::string_view folder, std::string* out);
  // A key below HKEY_LOCAL_MACHINE about to be made.
  void KeyMade(std::string_view key);
  // A value about to be set or removed for the first time in this run, with
  // what it held (|existed| false: it was not there).
  void ValueBefore(std::string_view key, std::string_view name, bool existed,
                   std::uint32_t type, std::span<const std::uint8_t> data);
  // A folder below the product folder that an uninstall sets files aside in.
  void Aside(std::string_view folder);
  // A file (and its folder, once empty) of the earlier install that this
  // install takes off once its record is stored (see TakeOffFile).
  void Drop(std::string_view path, std::uint64_t size, std::string_view sha256,
            std::string_view owner, bool put_back);
  void DropFolder(std::string_view path);
  // A file of the earlier install about to be moved out of the way, to the
  // run's scratch name |to|: undone by moving it back, finished by removing
  // it.
  void MovedAside(std::string_view from, std::string_view to);
  // A folder of the earlier install about to be removed, emptied: undone by
  // making it again.
  void FolderGone(std::string_view path);

  // Flushes the journal and names the record about to be stored (its text),
  // or, with empty |record|, the removal of the record. Returns false, with
  // |err| set, when that failed: the record must then not be stored.
  bool Commit(std::string_view record, std::string* err);
  // The run is done: the journal goes.
  void End();

  // Marks the journal as not kept up, for |why|: the run's record is then
  // never named, and the next run undoes it.
  void Fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
  }
  // Why the journal could not be kept up (empty: it was).
  const std::string& failure() const { return failure_; }

  // The journal's text split into lines of fields; false, with |err| set,
  // for a text that is no journal. A last line without its end (a write cut
  // short) is left out.
  static bool Parse(std::string_view text, std::vector<JournalLine>* lines,
                    std::string* err);
  // The hex SHA-256 a commit line gives a record text.
  static std::string RecordDigest(std::string_view record);

 private:
  void Add(const std::string& text);

  RecordStore& store_;
  bool started_ = false;
  std::string failure_;
};

#endif  // RECORD_RUN_JOURNAL_H_
