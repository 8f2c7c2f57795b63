#pragma once
// The database session's connection strings: the OLE DB-style string the wizard builds
// ("Data Source=(local)\\SQLEXPRESS;Integrated Security=SSPI;") and the ODBC string the driver manager takes.
#include <string>
#include <vector>

namespace rules {

// The SQL Server drivers in the order the session prefers them; "SQL Server" ships with every Windows.
inline const wchar_t* const kSqlServerDrivers[] = {L"ODBC Driver 17 for SQL Server", L"ODBC Driver 18 for SQL Server",
                                                   L"SQL Server Native Client 11.0", L"SQL Server"};

// The session's connection string for a server on this computer (rules::LocalServerForInstance gives
// its name): "Data Source=<server>;Integrated Security=SSPI;".
std::wstring IntegratedConnectionString(const std::wstring& server);

// Whether the text is an ODBC connection string already: it starts with "Driver=" (any case, blanks
// before it allowed).
bool IsOdbcConnectionString(const std::wstring& text);

// The ODBC connection string for a connection string of the session. An ODBC string already
// (IsOdbcConnectionString) is used as it is. Any other is read as the OLE DB-style
// "Data Source=…;Integrated Security=SSPI;" and mapped to the first installed of kSqlServerDrivers
// ("SQL Server" when none is):
//   Server=<Data Source>, Trusted_Connection=yes for integrated security (Database, UID, PWD from
//   Initial Catalog, User ID, Password when given; UID and PWD only without integrated security).
//   "ODBC Driver 18 for SQL Server" encrypts by default and then insists on a certificate that a local
//   SQL Server Express does not have; it gets Encrypt=Optional, the default of every other driver of the
//   list. TrustServerCertificate is never set, so a server that forces encryption still has its
//   certificate checked.
// The string is read as "key=value" pairs split at every ';', key and value stripped of blanks; key
// names ignore case and a later pair overrides an earlier one. A value that could end its ODBC
// attribute early (';', '{', '}', '=', blanks at its ends) goes in braces, a '}' inside it doubled.
std::wstring OdbcConnectionString(const std::wstring& text, const std::vector<std::wstring>& installed_drivers);

// The server a connection string names ("Data Source" or "Server"), or "(no server named)": the one
// part of the string that may go to the log (a password must not).
std::wstring ServerForLog(const std::wstring& text);

}  // namespace rules
