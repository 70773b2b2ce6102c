// The command line, parsed once into the run it asks for. Both programs take
// the same switches: the Windows program in its own form ("/quiet",
// "-Quiet", case-insensitive), the portable program in long form
// ("--quiet").
#ifndef STARTUP_COMMAND_LINE_H_
#define STARTUP_COMMAND_LINE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What the run does.
enum class RunMode {
  kInstall,    // the install (no switch)
  kUninstall,  // removes what this delivery installed
  kCheck,      // reports the delivery's mistakes and the plan; writes nothing
  kVerify,     // compares the installed delivery with its record; writes nothing
  kRepair,     // puts back what verify finds missing or changed
  kSeal,       // seals a delivery with the vendor's key (portable program only)
  kHelp,       // prints the usage
  kVersion,    // prints the version (portable program only)
};

// How much the run shows.
enum class UiLevel {
  kFull,     // the window and every box, as without switches
  kPassive,  // the window, but no box waits: box texts go to the log
  kQuiet,    // no window and no box: everything goes to the log
};

// The form the switches are written in.
enum class SwitchStyle {
  kWindows,   // "/name" or "-name", any case; "/?" asks for the usage
  kPortable,  // "--name"; "-h" asks for the usage
};

// The check and verify reports' format.
enum class ReportFormat { kText, kJson };

struct CommandLine {
  RunMode mode = RunMode::kInstall;
  UiLevel ui = UiLevel::kFull;
  // The log file; empty: none, or for a quiet run the default one.
  std::string log_path;
  // The delivery folder; empty: the folder that holds the program.
  std::string delivery;
  // The hive file (portable program); empty: the default one.
  std::string registry_file;
  ReportFormat format = ReportFormat::kText;
  // The check's text report lists the plan too (the JSON report always does).
  bool plan = false;
  // How long an install or uninstall waits for another one to finish.
  int wait_seconds = 300;
  // An install that fails in any item, or is killed, is undone whole.
  bool atomic = false;
  // --seal: the private key's PEM file, and the edition the seal names.
  std::string seal_key;
  std::uint64_t edition = 1;
  // A program that carries seal keys installs an unsealed delivery anyway.
  bool allow_unsealed = false;
  // A sealed delivery older than the installed edition is installed anyway.
  bool allow_downgrade = false;
};

// Parses |args| (without the program's own name). Returns false, with
// |problem| saying what is wrong in one line, when the line is not one the
// program takes.
bool ParseCommandLine(std::span<const std::string> args, SwitchStyle style,
                      CommandLine* out, std::string* problem);

// Whether a run without a log file named writes one in the temporary
// folder: a quiet run, whose log is all it says, and every uninstall and
// repair, which Add/Remove Programs starts with no way to ask for one.
bool WritesDefaultLog(const CommandLine& line);

// The usage text for |style|, lines ending in "\n"; |default_hive| is named
// for the portable program.
std::string UsageText(SwitchStyle style, std::string_view default_hive);

#endif  // STARTUP_COMMAND_LINE_H_
