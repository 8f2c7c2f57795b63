#pragma once
// The program's command line, read into plain values.
#include <string>
#include <vector>

namespace rules {

struct CommandLine {
  std::wstring log_path;      // "/log=<path>"; empty: the default place ("/log" alone says the same)
  std::wstring answers_path;  // "/answers=<file.ini>"; empty: an interactive run
  bool quiet = false;         // "/quiet": no window (only with an answer file, /preflight or /report=)
  // "/preflight": every check a run would pass, nothing changed on the PC; with /answers= the checks read
  // that answer file as the run would.
  bool preflight = false;
  // "/report=<folder>": the fleet report of the result files under the folder, nothing else is done;
  // "/out=<file.html>" names the page (default: VelmoraSetup_rapor.html in the folder), the CSV file goes
  // beside it; "/expect=<file>" lists the computers that should have a result, one a line.
  std::wstring report_folder;
  std::wstring report_out;
  std::wstring report_expect;
  bool help = false;          // "/?" or "/help": the usage, nothing else
  // "/detect": whether the product is installed, as the exit code (0 yes, 1 no); no window, no log, no
  // output. Every other argument beside it is ignored, faults included: a detection rule never gets a box.
  bool detect = false;
  // "/quiet" or "/answers" appears somewhere on the line, even beside a fault: nobody is there to click,
  // so no box is ever shown, whatever else is wrong with the line.
  bool unattended_asked = false;
  std::wstring error;         // why the command line is refused (Turkish); empty when it is not
};
// The arguments after the program's name. Switches start with '/' or '-' and are matched without regard
// to case; a value may be quoted as a whole argument ("/log=C:\a b\x.log"). "/norestart" is accepted and
// changes nothing (the program never restarts the PC). Every argument is read, also after a fault, so
// that a quiet run stays quiet and a valid /log= still names the log.
CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

// The usage text of "/?": the switches and the exit codes, Turkish.
std::wstring UsageText();

}  // namespace rules
