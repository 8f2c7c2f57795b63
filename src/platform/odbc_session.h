#pragma once
// The SQL Server session over ODBC: one connection and query slots that run complete statement texts.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/odbc_handles.h"

namespace platform {

// A failure of the database layer: kind ("Bağlantı", "Komut", "Alan") and the driver's or server's
// message (the "[vendor][driver]" prefixes taken off; several errors one per line).
struct DbError {
  std::wstring kind;
  std::wstring message;
  std::wstring sqlstate;  // of the first error record, when there is one
  long native_error = 0;  // of the first error record (the server's error number)
};

// Whether one diagnostic record makes its operation a failure, whatever return code came with it:
// a SQLSTATE outside the warning class "01", or a server message of severity above 10. The severity is
// -1 when the driver does not tell it (only the SQL Server drivers do).
bool IsFailureRecord(const std::wstring& sqlstate, int severity);

// The SQL Server drivers in the order the session prefers them; "SQL Server" ships with every Windows.
inline const wchar_t* const kSqlServerDrivers[] = {L"ODBC Driver 17 for SQL Server", L"ODBC Driver 18 for SQL Server",
                                                   L"SQL Server Native Client 11.0", L"SQL Server"};

// The names of the ODBC drivers the driver manager knows.
std::vector<std::wstring> InstalledDrivers();

// The ODBC connection string for a connection string of the session. A string that starts with
// "Driver=" is an ODBC string already and is used as it is. Any other is read as the OLE DB-style
// "Data Source=…;Integrated Security=SSPI;" and mapped to the first installed of kSqlServerDrivers:
//   Server=<Data Source>, Trusted_Connection=yes for integrated security (Database, UID, PWD from
//   Initial Catalog, User ID, Password when given).
//   "ODBC Driver 18 for SQL Server" encrypts by default and then insists on a certificate that a local
//   SQL Server Express does not have; it gets Encrypt=Optional, the default of every other driver of the
//   list. TrustServerCertificate is never set, so a server that forces encryption still has its
//   certificate checked.
std::wstring OdbcConnectionString(const std::wstring& text, const std::vector<std::wstring>& installed_drivers);

// Points every OLE DB-style string at this ODBC string instead (tests connect to a local test server);
// empty: no redirection.
void RedirectLocalServer(const std::wstring& odbc_connection_string);

class SqlConnection {
 public:
  SqlConnection();
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // An OLE DB-style string ("Data Source=(local)\\X;Integrated Security=SSPI;"), or an ODBC one.
  void SetConnectionString(const std::wstring& text) { connection_string_ = text; }
  const std::wstring& ConnectionString() const { return connection_string_; }
  int ConnectionTimeout = 30;  // seconds, for the login
  void Open();                 // throws DbError; nothing happens when already open
  void Close();                // harmless when closed; ends the server session
  bool Connected() const { return dbc_.Connected(); }
  SQLHDBC Handle() const { return dbc_.get(); }
  // The connection broke under a statement (link failure): the next statement opens it again.
  void MarkBroken();

 private:
  std::wstring connection_string_;
  OdbcHandle env_{SQL_HANDLE_ENV};  // declared before dbc_, so it is freed after it
  OdbcHandle dbc_{SQL_HANDLE_DBC};
};

// A query slot: its statement text as lines, run as one batch. A run on a closed connection first
// opens the connection with its current string; a failure to open is reported like a failure of the
// statement. Every run reads the batch to its end: every result of every statement and every
// diagnostic record; a failing record (IsFailureRecord) anywhere makes the whole run fail, also when
// the driver returned it with SQL_SUCCESS_WITH_INFO. Each batch and its outcome go to the setup log
// (source "database").
class SqlQuery {
 public:
  explicit SqlQuery(SqlConnection& connection) : connection_(connection) {}
  void Close();
  void Clear() { lines_.clear(); }
  void Add(const std::wstring& line) { lines_.push_back(line); }
  void SetText(const std::wstring& text);
  std::wstring Text() const;  // lines joined by CR LF
  const std::vector<std::wstring>& Lines() const { return lines_; }

  // Rows affected: the sum of the counts the statements reported, -1 when none reported one. Throws DbError.
  long long ExecSQL();
  // The first result set that has columns, materialised and positioned on its first record; the
  // connection is free again afterwards. Throws DbError (also when no statement returns columns).
  void Open();
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  void SetRecNo(int n);  // 1-based
  void First() { position_ = 0; }
  void Next() {
    if (position_ < rows_.size()) ++position_;
  }
  bool Eof() const { return position_ >= rows_.size(); }
  // Field of the current record by name (case-insensitive). NULL reads as "" and as 0. Throws DbError.
  std::wstring FieldAsString(const std::wstring& name) const;
  long long FieldAsInteger(const std::wstring& name) const;
  bool IsOpen() const { return open_; }

 private:
  long long Run(bool want_rows);
  const std::optional<std::wstring>& Field(const std::wstring& name) const;

  SqlConnection& connection_;
  std::vector<std::wstring> lines_;
  std::vector<std::wstring> columns_;
  std::vector<std::vector<std::optional<std::wstring>>> rows_;
  size_t position_ = 0;
  bool open_ = false;
};

}  // namespace platform
