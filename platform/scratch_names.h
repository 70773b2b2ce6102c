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

// A token no other run on this machine holds: |process| (the process id) and
// 64 bits from the system's random source.
std::string NewRunToken(unsigned long process);

#endif  // PLATFORM_SCRATCH_NAMES_H_
