// Taking a recorded registry value off again: one decision that the uninstall
// and an update (for a course the new edition no longer lists) both call.
#ifndef RECORD_VALUE_TAKEOFF_H_
#define RECORD_VALUE_TAKEOFF_H_

#include <string>
#include <vector>

#include "platform/registry.h"
#include "record/install_record.h"

enum class ValueTakeOff {
  kGone,     // neither the value nor its key is there any more
  kChanged,  // it holds other text than the install wrote: it stays
  kSame,     // what it is set back to is what it holds: it stays
  kSetBack,  // set back to the text given
  kRemoved,  // it was the install's own: removed
  kFailed,   // the registry refused; |err| says why
};

// Takes |v| off: a value changed since the install stays; one another
// installed delivery holds gets |theirs| back (null when none holds it); one
// that stood there before the install gets its earlier text back; any other
// goes. Nothing is stored until the registry is flushed.
ValueTakeOff TakeOffValue(Registry& registry, const RecordedValue& v,
                          const std::string* theirs, std::string* err);

// Removes each of |made| (keys an install made) that holds no value and no
// key any more, deepest first; a key that holds anything stays.
void RemoveMadeKeys(Registry& registry, std::vector<std::string> made);

#endif  // RECORD_VALUE_TAKEOFF_H_
