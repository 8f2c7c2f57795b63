// The result file reader on any bytes: it refuses with a failure or reads a result; a result it read is
// written again and read back unchanged, and the fleet report's page and CSV are made from it.
#include <cstdint>
#include <string>

#include "fuzz_text.h"
#include "rules/failure.h"
#include "rules/fleet_report.h"
#include "rules/run_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  rules::RunResult result;
  try {
    result = rules::FromJson(bytes);
  } catch (const velmora::Failure& failure) {
    FUZZ_CHECK(!failure.UserText().empty());
    return 0;
  }
  FUZZ_CHECK(!result.computer.empty() && rules::IsoUtcSeconds(result.ended) >= 0);
  const std::string again = rules::ToJson(result);
  const rules::RunResult read = rules::FromJson(again);
  FUZZ_CHECK(rules::ToJson(read) == again);
  const rules::FleetReport report = rules::BuildFleetReport({{L"C:\\r\\x.json", result, L""}}, {result.computer});
  FUZZ_CHECK(report.rows.size() == 1 && report.not_yet_run == 0);
  const std::wstring page = rules::FleetReportHtml(report, L"C:\\r", L"now");
  FUZZ_CHECK(page.find(L"<script") == std::wstring::npos);
  rules::FleetReportCsv(report);
  rules::MaskedCommandLine(result.command_line);
  return 0;
}
