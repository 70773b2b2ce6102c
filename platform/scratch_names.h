// The names of the installer's own scratch files below the product folder.
// Every one starts with ".module-setup-". A run's temporary copies and the
// folders it removes files through carry its token, which its journal names,
// so that a later run clears exactly what a killed one left and never a file
// that only looks like one of them. Bytes a copy replaced are kept under a
// name made from the installing delivery's tag and the file's own name.
#ifndef PLATFORM_SCRATCH_NAMES_H_
#define PLATFORM_SCRATCH_NAMES_H_

#include <string>
#include <string_view>

// The start of every scratch name of the run whose token is |token|.
std::string ScratchPrefix(std::string_view token);

// The name, in the same folder, under which a copy for the delivery tagged
// |tag| keeps the file |name| that it replaced.
std::string KeptName(std::string_view tag, std::string_view name);

// Whether |name| begins as every scratch name does, in any case (Windows
// takes names that differ only in case for one). No delivery may ship such
// a name: a later run would take it for a run's scratch file or, worse, for
// the kept copy of a file another delivery replaced, and put its bytes back
// in that file's place.
bool IsScratchName(std::string_view name);

// Why a file or folder named |name| is not copied from a delivery: a name
// Windows cannot make (WindowsNameProblem), a scratch name, or one that may
// be the short name of another file (MayBeShortName), by which a copy would
// write into that file: a user's, another delivery's, or a kept copy.
// Empty text when it is copied.
std::string CopiedNameProblem(std::string_view name);

// Whether |token| has the shape NewRunToken gives (or, in a journal of an
// earlier version, a process id alone). A token read back from a journal is
// used to find the scratch files it names; any other text is no token.
bool IsRunToken(std::string_view token);

// A token no other run on this machine holds: |process| (the process id) and
// 64 bits from the system's random source.
std::string NewRunToken(unsigned long process);

#endif  // PLATFORM_SCRATCH_NAMES_H_
