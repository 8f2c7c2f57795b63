#pragma once
// "/preflight": every check a setup run would pass, made without changing the PC (no component, no
// database, no download of the package, no shortcut, no registry state). Each check ends in one log line,
// "ok: ..." or "fails: <reason>", and one step of the result file beside the log (rules/run_result.h).
// The exit code is 0 when every check passed, else the class of the first failing check in the order
// below (app/exit_codes.h):
//   account (user, elevated, SYSTEM)                      25
//   the program folder and the install drive writable     25
//   the answer file (/answers=), the settings file        20
//   tools.jar beside the exe, what .jar opens with         21
//   Java's folder, or the download allowed                 23
//   the system report (the tool's inspection only)         21
//   the drive the run would choose, its free space         25
//   the Windows version, when SQL Server 2019 is queued   21
//   a pending restart                                      21
//   main machines: the local instance, sysadmin            22
//   main machines: the database name's state               22
//   the package URL (one byte, through the run's proxy)    23
//   the earlier run's state (told, never fails)
// Without /quiet, and when somebody sees the desktop, one Turkish box lists the findings.
#include <string>
#include <vector>

#include "rules/command_line.h"
#include "rules/run_result.h"

namespace preflight {

// One check's finding.
struct Finding {
  std::wstring step;    // the result file's step name ("account", "sysadmin", ...)
  std::wstring title;   // Turkish, for the box ("Hesap", "SQL Server yetkisi", ...)
  bool passed = true;
  std::wstring text;    // passed: what was found (for the log); failed: the Turkish reason
  std::wstring detail;  // failed: what only the log gets (an error code, the server's message)
  std::string cause;    // failed: a rules::cause key
  int exit_code = 0;    // failed: the class of the check (app::exit_code)
  double seconds = 0;
};

// Runs every check and returns the exit code. The log must be open; the result file goes beside it
// (rules::ResultPathForLog). version: the program's version for the result file.
int Run(const rules::CommandLine& command, const std::wstring& version = L"");

// The exit code of a list of findings: the first failing one's class, 0 when all passed.
int ExitCodeOf(const std::vector<Finding>& findings);

}  // namespace preflight
