// The run both programs share: the command line, the mode it asks for, the
// log and its first lines, then the run, and the status the program ends
// with. Each program's main gives it a host (app/program_host.h).
#ifndef APP_PROGRAM_H_
#define APP_PROGRAM_H_

#include <chrono>
#include <cstddef>
#include <span>
#include <string>

#include "app/program_host.h"

// Runs the program on |args| (without its own name); returns the status it
// ends with.
int RunProgram(ProgramHost& host, std::span<const std::string> args);

// How far a verify of a large delivery has come, on the host's progress
// line: a few times a second at most, and cleared at the end.
class VerifyProgress {
 public:
  explicit VerifyProgress(ProgramHost& host) : host_(host) {}
  // Clears the line when it still shows.
  ~VerifyProgress();
  VerifyProgress(const VerifyProgress&) = delete;
  VerifyProgress& operator=(const VerifyProgress&) = delete;

  // |done| of |total| files compared.
  void Show(std::size_t done, std::size_t total);

 private:
  ProgramHost& host_;
  std::chrono::steady_clock::time_point last_ =
      std::chrono::steady_clock::now() - std::chrono::seconds(1);
  bool shown_ = false;
};

#endif  // APP_PROGRAM_H_
