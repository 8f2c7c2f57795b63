#pragma once
// Which prerequisites the system report shows missing or too old. The user's decimal separator comes in
// as an argument.
#include <optional>
#include <string>

#include "rules/report_rules.h"

namespace rules {

// Items of the requirement check group that the evaluation sets; the others are the user's.
inline constexpr int kItemWindowsInstaller = 1;
inline constexpr int kItemNetFramework = 2;
inline constexpr int kItemSqlServer = 3;
inline constexpr int kItemArkSigner = 4;
inline constexpr int kItemAkis = 5;

inline constexpr double kLeastNetFramework = 4.5;
inline constexpr double kLeastWindowsInstaller = 3.1;
inline constexpr long long kLeastSqlServerMajor = 12;  // SQL Server 2014

// A version field as the check reads it. A field of two characters or less is not examined: it stays as it
// is and gives no number. A longer one is cut to its first three characters and read with the user's
// decimal separator; when that fails or gives a negative number, its '.' become ',' and it is read again.
// A text that still does not read gives no number, which counts as "not present".
struct VersionReading {
  std::wstring field;  // the field as the check leaves it
  std::optional<double> number;
};
VersionReading ReadVersionField(const std::wstring& field, wchar_t decimal_separator);

// The major number of an SQL Server version text: its first two characters with every '.' removed, read as
// an integer. nullopt when the text has two characters or less, or when those characters are no integer.
std::optional<long long> SqlMajorVersion(const std::wstring& version);

// What the evaluation decides: a true tick means "install"; netfr and wins as the check leaves them.
struct RequirementTicks {
  bool windows_installer = true, net_framework = true, sql_server = true, ark_signer = true, akis = true;
  std::wstring netfr, wins;
};

struct RequirementReport {
  std::wstring netfr, wins, arksigner, akis;
  const ReportTable* sql = nullptr;
};

RequirementTicks EvaluateRequirements(const RequirementReport& report, wchar_t decimal_separator);

}  // namespace rules
