// The bytes a copy replaced, kept beside the file: a user's own file, or
// another delivery's, that an install wrote over comes back from there when
// that install is taken off. A copy keeps what it replaces under the run's
// token (FileSystem::SetKeepTag); once the run's record is stored, that copy
// either becomes the delivery's kept copy or goes.
#ifndef RECORD_KEPT_FILES_H_
#define RECORD_KEPT_FILES_H_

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

#endif  // RECORD_KEPT_FILES_H_
