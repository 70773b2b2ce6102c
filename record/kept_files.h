// The bytes a copy replaced, kept beside the file: a user's own file, or
// another delivery's, that an install wrote over comes back from there when
// that install is taken off. A copy keeps what it replaces under the run's
// token (FileSystem::SetKeepTag); once the run's record is stored, that copy
// either becomes the delivery's kept copy or goes.
#ifndef RECORD_KEPT_FILES_H_
#define RECORD_KEPT_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "record/run_journal.h"

// The path below the product folder under which |tag| keeps the file
// |path| (below the product folder, "\"-joined).
std::string KeptPath(std::string_view path, std::string_view tag);

// Whether anything stands at |path| below |product_folder|, not followed.
bool StandsThere(FileSystem& files, std::string_view product_folder,
                 std::string_view path);

// Once the record of the run with |token| is stored: what the run kept of
// |path| (which held what |before| says) becomes the kept copy of the
// delivery |id| when it held someone else's file and none is kept yet;
// otherwise it goes.
void SettleKept(Platform& platform, std::string_view product_folder,
                std::string_view path, Before before, std::string_view token,
                std::string_view id);

// The names in |folder| (below the product folder) of which the run with
// |token| kept a copy, as a copy that replaced them did.
std::vector<std::string> RunKeptIn(FileSystem& files, std::string_view product_folder,
                                   std::string_view folder, std::string_view token);

// Undo of a copy: puts back over |path| what the run with |token| kept of it.
// Returns true when something was put back; sets |failure| (when empty)
// when something kept could not be.
bool PutBackRunKept(Platform& platform, std::string_view product_folder,
                    std::string_view path, std::string_view token, std::string* failure);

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
// (empty: any), only while it still holds that. With |put_back| (what stood
// there before was a user's file, or is another installed delivery's), what
// the delivery kept of it goes back in its place; otherwise the file is
// removed, and what was kept of it with it. This is the one place that
// decides whether an installed file may go. |kept_known| (may be null)
// tells whether a kept copy stands there, when the caller has looked.
TakeOff TakeOffFile(Platform& platform, std::string_view product_folder,
                    std::string_view path, std::uint64_t size, std::string_view sha256,
                    std::string_view owner, std::string_view id, bool put_back,
                    FileFacts* facts, std::string* err, const bool* kept_known = nullptr);

#endif  // RECORD_KEPT_FILES_H_
