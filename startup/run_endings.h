// How every run ends, decided once: the list its closing box ends with, the
// status an installed delivery that cannot be opened ends it with, and the
// end of a run that failed unexpectedly.
#ifndef STARTUP_RUN_ENDINGS_H_
#define STARTUP_RUN_ENDINGS_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/platform.h"
#include "record/installed_delivery.h"
#include "startup/exit_code.h"

// At most this many items are listed by name in a closing box: a box taller
// than the screen hides its button.
inline constexpr std::size_t kMaxListedItems = 20;

// |message| followed by a line per item, the first kMaxListedItems of
// |items|, and "... and N more" for the rest.
std::string ListedBox(std::string message, std::span<const std::string> items);

// The status a run on an installed delivery ends with when Open stopped at
// |opened|: kInstalled for kReady, which goes on.
ExitCode StatusOfOpen(DeliveryOpen opened);

// Runs |run|. A failure nobody handled ends it with kInternalError: it is
// reported in the framework's own form when |tell_window| (a run whose report
// says it instead passes false), logged, and handed to |ended|, which writes
// the run's end.
ExitCode CatchAll(Platform& platform, bool tell_window,
                  const std::function<ExitCode()>& run,
                  const std::function<void(const std::string& failure)>& ended);

#endif  // STARTUP_RUN_ENDINGS_H_
