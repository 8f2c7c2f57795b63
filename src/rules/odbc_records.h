#pragma once
// How the database session reads the diagnostic records an ODBC driver gives for a call.
#include <string>

namespace rules {

// Whether one diagnostic record makes its operation a failure, whatever return code came with it:
// a SQLSTATE outside the warning class "01", or a server message of severity above 10. The severity is
// -1 when the driver does not tell it (only the SQL Server drivers do).
bool IsFailureRecord(const std::wstring& sqlstate, int severity);

// Whether the SQLSTATE says the link to the server is gone (08S01, 08003, 08007): the connection is
// unusable afterwards.
bool IsLinkFailure(const std::wstring& sqlstate);

// A diagnostic message without its "[vendor][component][data source]" prefixes and line breaks at its end.
std::wstring WithoutPrefixes(std::wstring message);

// Whether the driver (its file name, as SQL_DRIVER_NAME gives it) is one of Microsoft's SQL Server
// drivers, which tell a message's severity. Other drivers are not asked: a field they do not know is not
// theirs to answer, and the driver manager under Wine mishandles the question.
bool DriverTellsSeverity(std::wstring driver_file);

}  // namespace rules
