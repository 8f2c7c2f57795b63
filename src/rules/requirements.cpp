#include "rules/requirements.h"

#include "rules/numbers.h"

namespace rules {

VersionReading ReadVersionField(const std::wstring& field, wchar_t decimal_separator) {
  VersionReading reading{field, std::nullopt};
  if (field.size() <= 2) return reading;
  reading.field = field.substr(0, 3);
  std::optional<double> number = ReadNumber(reading.field, decimal_separator);
  if (!number || *number < 0) {
    for (auto& c : reading.field)
      if (c == L'.') c = L',';
    number = ReadNumber(reading.field, decimal_separator);
  }
  reading.number = number;
  return reading;
}

std::optional<long long> SqlMajorVersion(const std::wstring& version) {
  if (version.size() <= 2) return std::nullopt;
  std::wstring major;
  for (wchar_t c : version.substr(0, 2))
    if (c != L'.') major.push_back(c);
  return ReadInteger(major);
}

RequirementTicks EvaluateRequirements(const RequirementReport& report, wchar_t decimal_separator) {
  RequirementTicks ticks;

  const VersionReading net_framework = ReadVersionField(report.netfr, decimal_separator);
  ticks.netfr = net_framework.field;
  ticks.net_framework = !(net_framework.number && *net_framework.number >= kLeastNetFramework);

  const VersionReading windows_installer = ReadVersionField(report.wins, decimal_separator);
  ticks.wins = windows_installer.field;
  ticks.windows_installer = !(windows_installer.number && *windows_installer.number >= kLeastWindowsInstaller);

  bool current_sql_server = false;
  if (report.sql) {
    for (int n = 1; n <= kReportRows; ++n) {
      const ReportRow& row = (*report.sql)[static_cast<size_t>(n)];
      if (row[0].empty()) continue;
      const std::optional<long long> major = SqlMajorVersion(row[1]);
      if (major && *major >= kLeastSqlServerMajor) current_sql_server = true;
    }
  }
  ticks.sql_server = !current_sql_server;

  ticks.ark_signer = report.arksigner != L"Var";
  ticks.akis = report.akis != L"Var";
  return ticks;
}

}  // namespace rules
