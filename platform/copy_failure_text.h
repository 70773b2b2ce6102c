// How a copy tells a failure of a kind the check tells apart, in the same
// words on either system: the check reads the kind, a person the text.
#ifndef PLATFORM_COPY_FAILURE_TEXT_H_
#define PLATFORM_COPY_FAILURE_TEXT_H_

#include <string>
#include <string_view>

#include "platform/file_system.h"

// Why a copy fails on |shown| (its path as a person reads it) for a failure
// of |kind|. A kind that says more than where it failed (a name's problem, the
// name it collides with, the system's own reason) is told where it is found;
// for those this gives only that the path is not copied.
inline std::string CopyFailureText(CopyFailure kind, std::string_view shown) {
  const std::string path(shown);
  switch (kind) {
    case CopyFailure::kLinkOutside:
      return path + " lies outside the delivery folder; not followed";
    case CopyFailure::kSpecialFile:
      return path + " is not a regular file";
    case CopyFailure::kLinkFanOut:
      return path + " is reached through links, or listed, more than " +
             std::to_string(kMaxCopiesOfAFolder) +
             " times in this install: not copied again";
    default:
      return path + " is not copied";
  }
}

// Why a copy of |shown| brings nothing in when its bytes are not those the
// copy must bring: the installed file's, which a repair puts back, or those a
// delivery's seal lists.
inline std::string NotTheBytesItMustHoldText(std::string_view shown) {
  return std::string(shown) +
         " does not hold the bytes it must: those of the installed file, or those its "
         "seal lists";
}

// Why a step writes nothing: the run's journal, which names each change
// before it is made, cannot be added to, and an undo could not take back
// what it does not name.
inline std::string JournalNotKeptUpText() {
  return "the run's journal cannot be kept up";
}

#endif  // PLATFORM_COPY_FAILURE_TEXT_H_
