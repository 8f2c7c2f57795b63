#pragma once
// The diagnostic records of ODBC calls, as the session reads them: which of them fail an operation, the
// failure they make, and how they go to the log.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "rules/failure.h"

namespace platform {

struct DiagRecord {
  std::wstring sqlstate;
  long native = 0;
  std::wstring message;  // without the "[vendor][driver]" prefixes
  int severity = -1;     // the server's, when the driver tells it
};

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Whether the connection's driver tells each message's severity (rules::DriverTellsSeverity).
bool DriverTellsSeverity(SQLHDBC dbc);

// Every diagnostic record of the handle's last call; with severity, the server's severity of each too.
std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool severity = false);

// The errors among the records of a failed call (all of them when none is marked as an error).
void AddErrors(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors);
// The failing records among those of a call that reported success (or no data).
void AddFailures(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors);

// The failure the errors make: their messages one per line for the user (the fallback when none has
// one), the first error's SQLSTATE and number as the detail for the log and its number as the code.
velmora::Failure MakeFailure(velmora::FailureKind kind, const std::vector<DiagRecord>& errors,
                             const std::wstring& fallback);

// Whether an error says the link to the server is gone.
bool LinkLost(const std::vector<DiagRecord>& errors);
// The driver's own word on the link (FreeTDS reports a read on a dropped link as "Unknown error", again
// for every later call, so the SQLSTATE alone does not tell).
bool ConnectionDead(SQLHDBC dbc);

// The messages of the records for the log, one per line, each with its SQLSTATE and number.
std::wstring MessagesForLog(const std::vector<DiagRecord>& records);

}  // namespace platform
