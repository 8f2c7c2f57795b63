#include "platform/odbc_diagnostics.h"

#include <algorithm>

#include "rules/odbc_records.h"

namespace platform {

namespace {

// SQL_DIAG_SS_SEVERITY of Microsoft's SQL Server drivers (msodbcsql.h): the severity of a server message.
constexpr SQLSMALLINT kDiagServerSeverity = -1151;

bool IsFailure(const DiagRecord& r) { return rules::IsFailureRecord(r.sqlstate, r.severity); }

}  // namespace

bool DriverTellsSeverity(SQLHDBC dbc) {
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(SQLGetInfoW(dbc, SQL_DRIVER_NAME, name, sizeof(name), &length))) return false;
  return rules::DriverTellsSeverity(reinterpret_cast<wchar_t*>(name));
}

std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool severity) {
  std::vector<DiagRecord> records;
  if (!handle) return records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(),
                                  static_cast<SQLSMALLINT>(text.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<size_t>(length) + 1);
      rc = SQLGetDiagRecW(type, handle, i, state, &native, text.data(), static_cast<SQLSMALLINT>(text.size()),
                          &length);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), text.size() - 1);
    DiagRecord record{std::wstring(reinterpret_cast<wchar_t*>(state), 5), static_cast<long>(native),
                      rules::WithoutPrefixes(std::wstring(reinterpret_cast<wchar_t*>(text.data()), n)), -1};
    SQLINTEGER level = -1;
    if (severity &&
        SQLGetDiagFieldW(type, handle, i, kDiagServerSeverity, &level, SQL_IS_INTEGER, nullptr) == SQL_SUCCESS &&
        level >= 0 && level <= 25)
      record.severity = static_cast<int>(level);
    records.push_back(std::move(record));
  }
  return records;
}

void AddErrors(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors) {
  bool any = false;
  for (const DiagRecord& r : records)
    if (IsFailure(r)) {
      errors.push_back(r);
      any = true;
    }
  if (!any) errors.insert(errors.end(), records.begin(), records.end());
}

void AddFailures(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors) {
  for (const DiagRecord& r : records)
    if (IsFailure(r)) errors.push_back(r);
}

velmora::Failure MakeFailure(velmora::FailureKind kind, const std::vector<DiagRecord>& errors,
                             const std::wstring& fallback) {
  std::wstring message;
  for (const DiagRecord& r : errors) {
    if (r.message.empty()) continue;
    if (!message.empty()) message += L"\r\n";
    message += r.message;
  }
  if (message.empty()) message = fallback;
  if (errors.empty()) return velmora::Failure(kind, message);
  const DiagRecord& first = errors.front();
  return velmora::Failure(kind, message, L"SQLSTATE " + first.sqlstate + L", number " + std::to_wstring(first.native),
                          first.native);
}

bool LinkLost(const std::vector<DiagRecord>& errors) {
  for (const DiagRecord& r : errors)
    if (rules::IsLinkFailure(r.sqlstate)) return true;
  return false;
}

bool ConnectionDead(SQLHDBC dbc) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr) == SQL_SUCCESS &&
         dead == SQL_CD_TRUE;
}

std::wstring MessagesForLog(const std::vector<DiagRecord>& records) {
  std::wstring text;
  for (const DiagRecord& r : records) {
    text += L"\r\n  [" + r.sqlstate + L" " + std::to_wstring(r.native);
    if (r.severity >= 0) text += L" severity " + std::to_wstring(r.severity);
    text += L"] " + r.message;
  }
  return text;
}

}  // namespace platform
