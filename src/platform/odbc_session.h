#pragma once
// The SQL Server session over ODBC: one connection and query slots that run complete statement texts.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/odbc_handles.h"
#include "rules/failure.h"

namespace platform {

// Every failure of the session is a velmora::Failure of kind kConnection (the connect), kCommand (a
// statement) or kField (reading a record), with the driver's or server's message as its user text (the
// "[vendor][driver]" prefixes taken off; several errors one per line) and the first error's SQLSTATE and
// number as its detail, the number as its code.

// The names of the ODBC drivers the driver manager knows.
std::vector<std::wstring> InstalledDrivers();

// Points every OLE DB-style string at this ODBC string instead (tests connect to a local test server);
// empty: no redirection.
void RedirectLocalServer(const std::wstring& odbc_connection_string);

class SqlConnection {
 public:
  SqlConnection();
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // An OLE DB-style string ("Data Source=(local)\\X;Integrated Security=SSPI;"), or an ODBC one
  // (rules::OdbcConnectionString maps the first to the second).
  void SetConnectionString(const std::wstring& text) { connection_string_ = text; }
  const std::wstring& ConnectionString() const { return connection_string_; }
  int ConnectionTimeout = 30;  // seconds, for the login
  void Open();                 // throws a kConnection failure; nothing happens when already open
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
// diagnostic record; a failing record (rules::IsFailureRecord) anywhere makes the whole run fail, also when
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

  // Rows affected: the sum of the counts the statements reported, -1 when none reported one. Throws a
  // kCommand failure (kConnection when the connection cannot be opened).
  long long ExecSQL();
  // The first result set that has columns, materialised and positioned on its first record; the
  // connection is free again afterwards. Throws like ExecSQL (kCommand also when no statement returns
  // columns).
  void Open();
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  void SetRecNo(int n);  // 1-based
  void First() { position_ = 0; }
  void Next() {
    if (position_ < rows_.size()) ++position_;
  }
  bool Eof() const { return position_ >= rows_.size(); }
  // Field of the current record by name (case-insensitive). NULL reads as "" and as 0. Throws a
  // kField failure.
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
