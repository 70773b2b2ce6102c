// Whether a file an install of one delivery wrote goes, stays, or is handed
// to another delivery, once that delivery's record lets it go: an uninstall
// of the delivery, or an update of it that no longer ships the file. The one
// place that decides it: the runs act on what this says.
//
// Whether the records may be acted on at all is settled before any file is:
// a record that names more than its install writes is never acted on
// (record/record_trust.h), and a run that cannot read every other record
// takes nothing off (OthersHold::unreadable), since any of them may hold it.
#ifndef RECORD_FILE_TAKEOFF_H_
#define RECORD_FILE_TAKEOFF_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "record/install_record.h"
#include "record/other_records.h"

// What is known of one recorded file before it is looked at.
struct FileStanding {
  bool found = false;  // something stood there before the install (RecordedFile)
  bool held = false;   // another installed delivery's record holds it too
  bool kept = false;   // this delivery kept what stood there before (KeptPath)
};

// What becomes of the file.
enum class FileFate {
  kKeepHeld,   // another delivery holds it, and nothing kept is to come back
  kKeepFound,  // it was there before the install, and was not kept
  // What this delivery kept stood there before the holder's install too: it
  // becomes what the holder puts back (HandOverKept); when no holder needs
  // it, kPutBack.
  kHandOver,
  kPutBack,  // what was kept goes back in its place (TakeOffFile, put_back)
  kRemove,   // the file goes, and anything kept of it (TakeOffFile)
  // The hand-over could not be made now: the file and what was kept of it
  // stay, and so does the record, for a later run to finish.
  kLater,
};

FileFate DecideFileFate(const FileStanding& standing);

// What becomes of |file| of the delivery |id|, which |holders| hold too
// (none: no other delivery) and of which the delivery kept what stood there
// (|kept|): DecideFileFate's answer, with a hand-over made at once
// (HandOverKept): kKeepHeld once it is made, kPutBack when no holder needs
// what was kept, kLater, with |err| set, when it cannot be made now.
//
// The hand-over is a rename in the kept files, not a step of the run's
// journal: wherever the kept bytes stand, with this delivery or with the
// holder, the record that finds them there puts them back when it goes, so
// an interrupted or undone run leaves no record wrong.
FileFate SettleFileFate(Platform& platform, std::string_view product_folder,
                        const RecordedFile& file, std::string_view id,
                        std::span<const HeldFile> holders, bool kept, std::string* err);

// Why a file of kLater stays, for the run's log.
inline std::string NotHandedOverText(std::string_view err) {
  return "what stood there before cannot be handed to the delivery that holds it: " +
         std::string(err);
}

// What HandOverKept did.
enum class HandOver {
  kDone,         // a holder has what was kept, or it was stale and is gone
  kNoneNeedsIt,  // no holder needs it: it is to be put back
  kFailed,       // it could not be moved or removed; |err| says why
};

// Hands what the delivery |id| kept of |file| (below |product_folder|) to
// the holder that needs it, of |holders|: first one that installed the very
// same bytes (which keeps its own older copy, if it has one, and then ours
// is removed as stale), else one installed over |file| that kept this
// delivery's bytes of it.
HandOver HandOverKept(Platform& platform, std::string_view product_folder,
                      const RecordedFile& file, std::string_view id,
                      std::span<const HeldFile> holders, std::string* err);

// What TakeOffFile did.
enum class TakeOff {
  kRemoved,     // the file went
  kPutBack,     // what stood there before the install is back in its place
  kGone,        // nothing stood there
  kChanged,     // it holds something else now: it stays
  kOtherOwner,  // it belongs to another account now: it stays
  kFolder,      // a folder stands there now
  kFailed,      // it could not be looked at or removed; |err| says why
};

// Takes off the file |path| below |product_folder| that an install of the
// delivery |id| wrote, holding |size| bytes of |sha256|, owned by |owner|
// (empty: any), only while it still holds that. With |put_back| (kPutBack),
// what the delivery kept of it goes back in its place; otherwise (kRemove)
// the file is removed, and what was kept of it with it. |kept_known| (may be
// null) tells whether a kept copy stands there, when the caller has looked.
TakeOff TakeOffFile(Platform& platform, std::string_view product_folder,
                    std::string_view path, std::uint64_t size, std::string_view sha256,
                    std::string_view owner, std::string_view id, bool put_back,
                    FileFacts* facts, std::string* err, const bool* kept_known = nullptr);

#endif  // RECORD_FILE_TAKEOFF_H_
