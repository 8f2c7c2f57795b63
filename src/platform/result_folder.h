#pragma once
// The fleet report's files: the result files under a folder read in, the page and the CSV written out.
#include <string>
#include <vector>

#include "rules/fleet_report.h"

namespace platform {

// At most this many result files are read; past it the report says so and stops reading.
inline constexpr size_t kMaxResultFiles = 200000;

// Every "*.json" file under `folder` and its subfolders (eight levels at most; links and junctions are not
// followed), each read and judged by rules::FromJson: a file too large, unreadable or out of form comes
// back with its reason, never stops the others. Throws velmora::Failure when the folder itself cannot be
// read.
std::vector<rules::ResultFileReading> ReadResultFolder(const std::wstring& folder);

struct FleetReportMade {
  std::wstring html_path, csv_path;
  rules::FleetReport report;
};
// "/report=<folder> [/out=<file.html>] [/expect=<file>]": reads the folder, builds the report and writes
// the page (UTF-8) at `out` (default: <folder>\VelmoraSetup_rapor.html) and the CSV beside it with the
// same name and ".csv", each whole (a temporary name, then a rename). `expect` may be empty. Throws
// velmora::Failure (Turkish) when the folder, the list or an output file cannot be read or written.
FleetReportMade MakeFleetReport(const std::wstring& folder, const std::wstring& out, const std::wstring& expect);

}  // namespace platform
