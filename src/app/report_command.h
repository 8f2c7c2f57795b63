#pragma once
// "VelmoraSetup.exe /report=<folder> [/out=<file.html>] [/expect=<file>] [/quiet] [/log=<file>]": the
// fleet report, and nothing else (no wizard, no companion tool, no change to this PC).
#include "rules/command_line.h"

namespace app {

// Makes the report (platform/result_folder.h), tells the outcome in one box unless the run is quiet, and
// returns the exit code: 0 when the page and the CSV were written, 25 when the folder, the list or an
// output file could not be read or written. A /log= given on the line gets the report's lines.
int RunReportCommand(const rules::CommandLine& command);

}  // namespace app
