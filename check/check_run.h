// The check run of both programs: the check, then its report.
#ifndef CHECK_CHECK_RUN_H_
#define CHECK_CHECK_RUN_H_

#include <chrono>
#include <string>

#include "check/delivery_check.h"
#include "platform/platform.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"

// How long a check waits for another run's hold on the record store, in
// either program: as long as an install would.
inline constexpr std::chrono::minutes kCheckLockWait{5};

// Checks |delivery|. |report| gets the full
// report in |line|'s format (the text one with the plan when it asks),
// |summary| one line of counts. Writes nothing.
CheckExitCode RunCheck(Platform& platform, const Delivery& delivery,
                       const CheckSettings& settings, const CommandLine& line,
                       std::string* report, std::string* summary);

#endif  // CHECK_CHECK_RUN_H_
