#pragma once
// The fleet report: many PCs' result files (rules/run_result.h) read into one table, the newest result
// per computer, the failures grouped by cause, and the page and the CSV file an IT department opens.
// Everything here is text in, text out; reading the folder and writing the files is the caller's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/run_result.h"

namespace rules {

// One file found under the report's folder: its path and either its result or why it could not be read.
struct ResultFileReading {
  std::wstring path;                 // as found (a Windows path)
  std::optional<RunResult> result;   // empty when the file is malformed
  std::wstring error;                // Turkish; set when result is empty
};

struct FailedStep {
  std::wstring name;
  std::wstring reason;
  std::string cause;
};

struct ComputerRow {
  RunResult result;                   // the computer's newest result
  std::wstring path;                  // its file
  std::wstring log_path;              // the log beside it (result.log's file name in the result's folder);
                                      // empty when the result names none
  bool failed = false;                // exit code not 0, or a step failed
  std::vector<FailedStep> failures;   // its failed steps, in order
  long long seconds = 0;              // from its start to its end
};

struct CauseGroup {
  std::string cause;                  // the key; empty for failures that carry none
  std::wstring title;                 // CauseTitle(cause)
  std::vector<std::wstring> computers;  // sorted
};

struct FleetReport {
  size_t computers = 0;               // succeeded + failed + not_yet_run
  size_t succeeded = 0;
  size_t failed = 0;
  size_t not_yet_run = 0;
  std::vector<ComputerRow> rows;      // one per computer with a result, sorted by name
  std::vector<CauseGroup> groups;     // largest first, then by title
  std::vector<std::wstring> waiting;  // expected computers without a result, sorted
  std::vector<ResultFileReading> malformed;  // sorted by path
};

// The report of the files found. A computer's newest result is the one with the latest end time (then
// the latest start, then the greater path, so the choice never depends on the order of the files).
// Computer names match without regard to case. A failed computer is listed once in each group of its
// failed steps' causes; one whose failure carries no cause (a stop, an unexpected error) is in the group
// with an empty key. `expected` are the computer names that should have a result (ExpectedComputers).
FleetReport BuildFleetReport(std::vector<ResultFileReading> files, const std::vector<std::wstring>& expected);

// The names of an expected-computers list: one name a line, blanks around it dropped; empty lines and
// lines starting with '#' or ';' skipped; a name repeated (in any case) is taken once.
std::vector<std::wstring> ExpectedComputers(std::wstring_view text);

// The page: one self-contained HTML document (inline style, no script, no outside file), Turkish, every
// value escaped. `made_at` is shown as the report's time; `title` names the folder read.
std::wstring FleetReportHtml(const FleetReport& report, std::wstring_view folder, std::wstring_view made_at);

// The same table as CSV bytes as a Turkish Excel opens them: UTF-8 with its byte-order mark, ';' between
// fields, CRLF line ends, a field quoted when it holds ';', '"' or a line end. A value that starts with
// '=', '+', '-' or '@' is given a leading apostrophe, so Excel never takes a PC's text as a formula.
std::string FleetReportCsv(const FleetReport& report);

// A file: URL for a Windows path (C:\a b\x.log -> file:///C:/a%20b/x.log, \\srv\share\x -> file://srv/share/x),
// every byte outside the unreserved set and '/', ':' percent-encoded as UTF-8.
std::wstring FileUrl(std::wstring_view windows_path);

// Text for HTML: &, <, > and " as entities (every attribute of the page is in double quotes); control
// characters other than tab and line feed as blanks.
std::wstring HtmlEscaped(std::wstring_view text);

}  // namespace rules
