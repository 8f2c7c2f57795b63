#include "rules/odbc_records.h"

#include <cwctype>

namespace rules {

bool IsFailureRecord(const std::wstring& sqlstate, int severity) {
  return sqlstate.rfind(L"01", 0) != 0 || severity > 10;
}

bool IsLinkFailure(const std::wstring& sqlstate) {
  return sqlstate == L"08S01" || sqlstate == L"08003" || sqlstate == L"08007";
}

std::wstring WithoutPrefixes(std::wstring message) {
  while (!message.empty() && message[0] == L'[') {
    const size_t close = message.find(L']');
    if (close == std::wstring::npos) break;
    message.erase(0, close + 1);
  }
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  return message;
}

bool DriverTellsSeverity(std::wstring driver_file) {
  for (wchar_t& c : driver_file) c = static_cast<wchar_t>(std::towlower(c));
  for (const wchar_t* known : {L"msodbcsql", L"sqlncli", L"sqlsrv32"})
    if (driver_file.rfind(known, 0) == 0) return true;
  return false;
}

}  // namespace rules
