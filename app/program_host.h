// What each program does its own way, beneath the run both programs share
// (app/program.h): how it makes its platform, its window, where its texts
// and its log go, and the numbers it ends with. The portable program's host
// is in app/portable/, the Windows program's in app/win32/.
#ifndef APP_PROGRAM_HOST_H_
#define APP_PROGRAM_HOST_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log_sink.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "startup/command_line.h"
#include "startup/exit_code.h"

// A log file the program opened: a run's lines, or a check's whole report.
class LogFile {
 public:
  virtual ~LogFile() = default;
  // The log's lines, each stamped.
  virtual LogSink& sink() = 0;
  // Appends |text| as it is; returns false when it could not all be written.
  virtual bool WriteAll(std::string_view text) = 0;
};

// A LogFile over a layer's own log, which has both.
template <typename Log>
class LayerLogFile final : public LogFile {
 public:
  explicit LayerLogFile(std::unique_ptr<Log> log) : log_(std::move(log)) {}
  LogSink& sink() override { return *log_; }
  bool WriteAll(std::string_view text) override { return log_->WriteAll(text); }

 private:
  std::unique_ptr<Log> log_;
};

class ProgramHost {
 public:
  virtual ~ProgramHost() = default;

  // The program's file name, as its log names it.
  virtual std::string_view name() const = 0;
  // The form the program's switches are written in.
  virtual SwitchStyle switches() const = 0;
  // The numbers the program's runs end with.
  virtual StatusNumbers statuses() const = 0;

  // Shows the usage: asked for when |problem| is empty, else after why the
  // command line is refused.
  virtual void ShowUsage(std::string_view problem) = 0;
  // Tells why |line|'s run is refused before it does anything.
  virtual void Refuse(std::string_view problem, const CommandLine& line) = 0;
  // Runs a mode the shared run leaves to the program (the version, the
  // seal), or refuses one it lacks; returns the status the program ends with.
  virtual int RunOwnMode(const CommandLine& line) = 0;

  // The delivery folder |line| names, made full; without one, the program's.
  virtual std::string DeliveryFolder(const CommandLine& line) = 0;
  // Whether |path| is a folder.
  virtual bool IsFolder(std::string_view path) = 0;
  // Opens the log file |path|: created, or emptied when it is there; null,
  // with |err| set, for a link, a device or a missing folder.
  virtual std::unique_ptr<LogFile> OpenLog(std::string_view path, std::string* err) = 0;
  // Creates a new log in the temporary folder; null, with |err| set, when it
  // cannot.
  virtual std::unique_ptr<LogFile> CreateDefaultLog(std::string* err) = 0;

  // Checks |delivery| on platforms that only read; |report| and |summary| as
  // RunCheck gives them.
  virtual CheckExitCode Check(const CommandLine& line, std::string_view delivery,
                              std::string* report, std::string* summary) = 0;
  // Shows the check's report; |log_problem|, when not empty, says why the
  // log asked for could not be written.
  virtual void ShowCheckReport(const CommandLine& line, std::string_view delivery,
                               std::string_view report, std::string_view summary,
                               CheckExitCode status, std::string_view log_problem) = 0;

  // The command line, as a run's log begins with it.
  virtual std::string CommandLineText() = 0;
  // The log's second line: the rights the program runs with.
  virtual std::string RightsText() = 0;
  // The window |line|'s run shows itself in.
  virtual WindowFramework& Window(const CommandLine& line) = 0;
  // Makes |line|'s platform on |window| and |log| and returns what |run|
  // returns on it.
  virtual ExitCode WithPlatform(const CommandLine& line, WindowFramework& window,
                                LogSink& log,
                                const std::function<ExitCode(Platform&)>& run) = 0;
  // Shows |text| on the line that tells how far a run has come; empty text
  // clears it.
  virtual void ShowProgress(std::string_view text) = 0;
  // Shows a verify's report, which ended with |code|.
  virtual void ShowVerifyReport(const CommandLine& line, std::string_view report,
                                ExitCode code) = 0;
};

#endif  // APP_PROGRAM_HOST_H_
