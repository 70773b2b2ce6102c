/*
 * Turns a list of arguments into one checked description of a run, and holds the help text for it.
 * ParseCommandLine reduces a switch to its bare name through SwitchName, collects what was asked
 * for, and tests the combination once the list is read. WritesDefaultLog works on a finished
 * CommandLine, so it belongs after a successful parse. The parser and the two usage texts share no
 * data: a new switch or limit has to be written in both.
 */
#include "startup/command_line.h"

#include <cstdlib>
#include <utility>

#include "platform/case_fold.h"

namespace {

// The switch's name without its prefix, or empty text for an argument that
// is no switch.
std::string SwitchName(std::string_view arg, SwitchStyle style) {
  if (style == SwitchStyle::kWindows) {
    // Text without a prefix, such as "D:\disc", or a lone "/" gives an empty name, which the
    // parser treats as a positional argument.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return {};
    // "--quiet" is taken as well: administrators type both forms.
    arg.remove_prefix(arg.size() > 2 && arg[1] == '-' ? 2 : 1);
    return FoldedName(arg);
  }
  // Tested ahead of the length check, which would turn away its two characters.
  if (arg == "-h") return "help";
  if (arg.size() < 3 || arg.substr(0, 2) != "--") return {};
  // Case is kept here, so "--Quiet" gives "Quiet" and ends as an unknown argument.
  return std::string(arg.substr(2));
}

// Gives the form the usage shows, not the one typed: "-LOG" without a value is reported as "/log
// needs a file".
std::string Shown(std::string_view name, SwitchStyle style) {
  return (style == SwitchStyle::kWindows ? "/" : "--") + std::string(name);
}

}  // namespace

// Both pointers must be valid: |out| is written on success alone and |problem| on failure alone.
// When "--log" is given twice, the last file stands.
bool ParseCommandLine(std::span<const std::string> args, SwitchStyle style,
                      CommandLine* out, std::string* problem) {
  // Filled locally and moved out at the end, so a refused line leaves |out| as it was and an
  // accepted one keeps nothing from an earlier parse.
  CommandLine line;
  // These keep what the result cannot tell, such as "--edition 1" typed by hand against the
  // default edition of 1, for the rules after the loop.
  bool quiet = false, passive = false, uninstall = false, check = false, verify = false,
       repair = false, format = false, help = false, version = false, seal = false,
       edition = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string name = SwitchName(arg, style);
    // Takes the argument after the switch and moves the loop index past it, so it is not read as a
    // switch itself: "--log --quiet" names a log file "--quiet", and the run is not quiet. At the
    // end of the list it sets |problem|, and the caller must return false.
    auto value = [&](std::string* into, std::string_view what = "a file") {
      if (i + 1 >= args.size()) {
        *problem = Shown(name, style) + " needs " + std::string(what);
        return false;
      }
      *into = args[++i];
      return true;
    };
    // "check" has to be read before the delivery: "--check /disc" passes, "/disc --check" is
    // refused. In the portable style "/quiet" lands here too, as it lacks the "--".
    if (name.empty()) {
      // The one positional argument: the delivery to check.
      if (!check || !line.delivery.empty()) {
        *problem = "unexpected argument: " + arg;
        return false;
      }
      line.delivery = arg;
    } else if (name == "help" || name == "?") {
      // Reading goes on after a request for help, so a later unknown argument or a clash such as
      // "/quiet /passive" still refuses the line.
      help = true;
    } else if (name == "version" && style == SwitchStyle::kPortable) {
      version = true;
    } else if (name == "quiet") {
      quiet = true;
    } else if (name == "passive") {
      passive = true;
    } else if (name == "uninstall") {
      uninstall = true;
    } else if (name == "check") {
      check = true;
    } else if (name == "verify") {
      verify = true;
    } else if (name == "repair") {
      repair = true;
    } else if (name == "log") {
      if (!value(&line.log_path)) return false;
      // An empty path in the result means that no log was named, so it cannot stand for a file
      // that was asked for.
      if (line.log_path.empty()) {
        *problem = Shown(name, style) + " needs a file name";
        return false;
      }
    } else if (name == "seal" && style == SwitchStyle::kPortable) {
      if (!value(&line.delivery, "a delivery folder")) return false;
      seal = true;
    } else if (name == "key" && style == SwitchStyle::kPortable) {
      // An empty key passes here but counts as no key in the pairing test after the loop.
      if (!value(&line.seal_key)) return false;
    } else if (name == "edition" && style == SwitchStyle::kPortable) {
      std::string n;
      if (!value(&n, "a whole number")) return false;
      char* end = nullptr;
      // The text is judged after the conversion. strtoull would take "-2" and wrap it to a huge
      // number, so anything but digits is refused. At most 18 digits keeps the value below 10^18,
      // so an accepted number cannot overflow 64 bits. Zero is accepted.
      line.edition = std::strtoull(n.c_str(), &end, 10);
      if (n.empty() || n.size() > 18 || *end != '\0' ||
          n.find_first_not_of("0123456789") != std::string::npos) {
        *problem = Shown(name, style) + " takes a whole number, not " + n;
        return false;
      }
      edition = true;
    } else if (name == "allow-unsealed") {
      line.allow_unsealed = true;
    } else if (name == "allow-downgrade") {
      line.allow_downgrade = true;
    } else if (name == "atomic") {
      line.atomic = true;
    } else if (name == "plan") {
      line.plan = true;
    } else if (name == "format") {
      std::string f;
      if (!value(&f, "text or json")) return false;
      if (FoldedName(f) == "json") {
        line.format = ReportFormat::kJson;
      } else if (FoldedName(f) != "text") {
        *problem = Shown(name, style) + " takes text or json, not " + f;
        return false;
      }
      // Set for "text" as well, so naming the default format on an install is still refused below.
      format = true;
    } else if (name == "wait") {
      std::string seconds;
      if (!value(&seconds, "a number of seconds")) return false;
      // Digits alone, as the usage says: no sign, no blank on either side.
      char* end = nullptr;
      // strtol reads " 5" and "+5" as 5 with nothing left over, so only the search for a non-digit
      // refuses those. A number too big for long comes back as LONG_MAX and fails the upper bound.
      const long n = std::strtol(seconds.c_str(), &end, 10);
      if (seconds.empty() || *end != '\0' || n < 0 || n > 86400 ||
          seconds.find_first_not_of("0123456789") != std::string::npos) {
        *problem = Shown(name, style) + " takes 0 to 86400 seconds, not " + seconds;
        return false;
      }
      line.wait_seconds = static_cast<int>(n);
    } else if (style == SwitchStyle::kPortable && name == "delivery") {
      if (!value(&line.delivery, "a folder")) return false;
    } else if (style == SwitchStyle::kPortable && name == "registry") {
      if (!value(&line.registry_file)) return false;
    } else {
      *problem = "unknown argument: " + arg;
      return false;
    }
  }
  // From here on the whole list has been read, so the rules do not depend on the order of the
  // switches. The first rule broken gives the message.
  if (quiet && passive) {
    *problem = Shown("quiet", style) + " and " + Shown("passive", style) +
               " cannot be used together";
    return false;
  }
  // One run at a time: each of these is a run of its own.
  const std::pair<bool, std::string_view> runs[] = {{check, "check"},
                                                    {uninstall, "uninstall"},
                                                    {verify, "verify"},
                                                    {repair, "repair"},
                                                    {seal, "seal"}};
  // The run found first in table order, not in typed order: "--uninstall --check" is reported as
  // "--check and --uninstall". After the loop at most one of the five flags is set, which the
  // choice of mode relies on.
  std::string_view first;
  for (const auto& [asked, run] : runs) {
    if (!asked) continue;
    if (!first.empty()) {
      *problem =
          Shown(first, style) + " and " + Shown(run, style) + " cannot be used together";
      return false;
    }
    first = run;
  }
  if (line.atomic && (check || verify || repair || uninstall)) {
    *problem = Shown("atomic", style) + " applies to an install only";
    return false;
  }
  // True when just one of the pair is there. A seal without a key is true != false, and the
  // message asks for the key; a key alone is false != true, and the message says where it belongs.
  if (seal != !line.seal_key.empty()) {
    *problem =
        seal ? Shown("seal", style) + " needs " + Shown("key", style) + " KEY.pem"
             : Shown("key", style) + " applies to " + Shown("seal", style) + " only";
    return false;
  }
  if (edition && !seal) {
    *problem = Shown("edition", style) + " applies to " + Shown("seal", style) + " only";
    return false;
  }
  // --plan and --format need no mention: a seal run cannot also be a check or a verify, so their
  // own rules below refuse them.
  if (seal && (quiet || passive || line.atomic || !line.log_path.empty())) {
    *problem = Shown("seal", style) + " takes " + Shown("key", style) + " and " +
               Shown("edition", style) + " only";
    return false;
  }
  if ((line.allow_unsealed || line.allow_downgrade) &&
      (check || verify || uninstall || seal)) {
    *problem = Shown(line.allow_unsealed ? "allow-unsealed" : "allow-downgrade", style) +
               " applies to an install or repair only";
    return false;
  }
  if (line.plan && !check) {
    *problem = Shown("plan", style) + " applies to " + Shown("check", style) + " only";
    return false;
  }
  if (format && !check && !verify) {
    *problem = Shown("format", style) + " applies to " + Shown("check", style) + " and " +
               Shown("verify", style) + " only";
    return false;
  }
  line.ui = quiet ? UiLevel::kQuiet : passive ? UiLevel::kPassive : UiLevel::kFull;
  // Help and version come first because they may stand beside another run: "/check /?" gives
  // kHelp. The other settings stay in the result, so "/quiet /?" is kHelp with kQuiet.
  line.mode = help        ? RunMode::kHelp
              : version   ? RunMode::kVersion
              : check     ? RunMode::kCheck
              : verify    ? RunMode::kVerify
              : repair    ? RunMode::kRepair
              : seal      ? RunMode::kSeal
              : uninstall ? RunMode::kUninstall
                          : RunMode::kInstall;
  *out = std::move(line);
  return true;
}

// |log_path| is not looked at, so the answer counts only when that is empty. A quiet verify gives
// false, a quiet check true.
bool WritesDefaultLog(const CommandLine& line) {
  // A verify's report is what it says; it writes no file it is not asked to.
  if (line.mode == RunMode::kVerify) return false;
  return line.ui == UiLevel::kQuiet || line.mode == RunMode::kUninstall ||
         line.mode == RunMode::kRepair;
}

// |default_hive| goes into the portable text alone. Numbers are written out by hand: the 300
// seconds must agree with the default of CommandLine::wait_seconds.
std::string UsageText(SwitchStyle style, std::string_view default_hive) {
  if (style == SwitchStyle::kWindows) {
    return "usage: module-setup.exe [/quiet | /passive] [/log FILE] [/uninstall]\n"
           "                        [/wait SECONDS] [/atomic] [/allow-unsealed]\n"
           "                        [/allow-downgrade]\n"
           "       module-setup.exe /check [DELIVERY] [/plan] [/format text|json]\n"
           "                        [/log FILE]\n"
           "       module-setup.exe /verify [/format text|json] [/log FILE]\n"
           "       module-setup.exe /repair [/quiet | /passive] [/log FILE]\n"
           "\n"
           "  /quiet      no window and no message box; the log says what happened\n"
           "  /passive    the install window, but no box waits for a click\n"
           "  /log FILE   write a log to FILE (a quiet run without it writes\n"
           "              %TEMP%\\module-setup-YYYYMMDD-HHMMSS.log)\n"
           "  /uninstall  remove what this delivery installed\n"
           "  /wait SECONDS\n"
           "              how long to wait for another install or uninstall of\n"
           "              Velmoric courses to finish (default 300)\n"
           "  /atomic     all or nothing: when any item fails, or the run is\n"
           "              stopped, the install is undone whole (exit status 4)\n"
           "  /allow-unsealed\n"
           "              install or repair a delivery without a seal, where this\n"
           "              program carries seal keys (the log says so)\n"
           "  /allow-downgrade\n"
           "              install a sealed edition older than the one installed\n"
           "  /check      report the delivery's mistakes, one line each, and what an\n"
           "              install would do; writes nothing. /plan lists the files\n"
           "              and values too (the JSON report always does). Exit status\n"
           "              0 no finding, 1 warnings only (a CI job that accepts\n"
           "              warnings passes on 0 and 1), 2 errors: an install would\n"
           "              refuse, fail, or leave out something the delivery ships\n"
           "  /verify     compare the installed courses of this delivery with what\n"
           "              was installed; writes nothing. Exit status 0 intact,\n"
           "              1 damaged, 2 not installed\n"
           "  /repair     copy again from this delivery what is missing or changed,\n"
           "              and write missing or changed registry values again\n"
           "  /?          show this help\n"
           "\n"
           "Exit status: 0 installed (for an uninstall: removed, what was kept on\n"
           "purpose named); 1 installed, some items failed (for an uninstall:\n"
           "something could not be removed, or the record is damaged); 2 refused\n"
           "or not installed, nothing done; 3 manifest unreadable, nothing done;\n"
           "4 all or nothing: an item failed and the install was undone; 64 usage\n"
           "error; 70 internal error; 1618 another install or uninstall kept\n"
           "running past the wait, nothing done: try again.\n";
  }
  // The view becomes a std::string so that + can join it to the literals around it. A run that
  // gave up waiting has status 75 in this text, but 1618 in the Windows one.
  return "usage: module-setup [--delivery DIR] [--registry FILE] [--quiet | --passive]\n"
         "                    [--log FILE] [--uninstall] [--wait SECONDS] [--atomic]\n"
         "                    [--allow-unsealed] [--allow-downgrade]\n"
         "       module-setup --check [DELIVERY] [--registry FILE] [--plan]\n"
         "                    [--format text|json] [--log FILE]\n"
         "       module-setup --verify [--delivery DIR] [--registry FILE]\n"
         "                    [--format text|json]\n"
         "       module-setup --repair [--delivery DIR] [--registry FILE] [--quiet]\n"
         "       module-setup --seal DELIVERY --key KEY.pem [--edition N]\n"
         "Installs the course modules of a delivery folder into Velmoric 1.0.\n\n"
         "  --delivery DIR   the delivery folder (default: the folder that holds\n"
         "                   this program)\n"
         "  --registry FILE  the registry hive file (default: " +
         std::string(default_hive) +
         ")\n"
         "  --quiet          no window output and no box; the log says what happened\n"
         "  --passive        the window, but no box waits for an answer\n"
         "  --log FILE       write a log to FILE (a quiet run without it writes\n"
         "                   $TMPDIR/module-setup-YYYYMMDD-HHMMSS.log)\n"
         "  --uninstall      remove what this delivery installed\n"
         "  --wait SECONDS   how long to wait for another install or uninstall\n"
         "                   to finish (default 300)\n"
         "  --atomic         all or nothing: when any item fails, or the run is\n"
         "                   stopped, the install is undone whole (exit status 4)\n"
         "  --allow-unsealed install or repair a delivery without a seal, where this\n"
         "                   program carries seal keys (the log says so)\n"
         "  --allow-downgrade\n"
         "                   install a sealed edition older than the one installed\n"
         "  --seal DELIVERY  write seal.txt (every file's SHA-256 and size) and\n"
         "                   seal.sig (its ECDSA P-256 signature by --key KEY.pem)\n"
         "                   into DELIVERY; --edition N numbers it (default 1)\n"
         "  --check          report the delivery's mistakes, one line each, and\n"
         "                   what an install would do; writes nothing. --plan\n"
         "                   lists the files and values too (the JSON report\n"
         "                   always does). Exit status 0 no finding, 1 warnings\n"
         "                   only (a CI job that accepts warnings passes on 0\n"
         "                   and 1), 2 errors: an install would refuse, fail, or\n"
         "                   leave out something the delivery ships\n"
         "  --verify         compare the installed courses of this delivery with\n"
         "                   what was installed; writes nothing. Exit status 0\n"
         "                   intact, 1 damaged, 2 not installed\n"
         "  --repair         copy again from the delivery what is missing or\n"
         "                   changed, and write missing or changed values again\n"
         "  --help           show this help and exit\n"
         "  --version        show the version and exit\n\n"
         "Exit status: 0 installed (for an uninstall: removed, what was kept on\n"
         "purpose named); 1 installed, some items failed (for an uninstall:\n"
         "something could not be removed, or the record is damaged); 2 refused\n"
         "or not installed, nothing done; 3 manifest unreadable, nothing done;\n"
         "4 all or nothing: an item failed and the install was undone; 64 usage\n"
         "error; 70 internal error; 75 another install or uninstall kept running\n"
         "past the wait, nothing done: try again.\n";
}
