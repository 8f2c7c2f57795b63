#pragma once
// The SQL Server session over ODBC: one connection and query slots that run complete statement texts.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <string>
#include <vector>

namespace platform {

// A failure of the database layer: kind ("Bağlantı", "Komut"...) and the driver's or server's message.
struct DbError {
  std::wstring kind;
  std::wstring message;
};

class SqlConnection {
 public:
  SqlConnection();
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // An OLE DB-style string ("Data Source=(local)\\X;Integrated Security=SSPI;"), or an ODBC one.
  void SetConnectionString(const std::wstring& text) { connection_string_ = text; }
  const std::wstring& ConnectionString() const { return connection_string_; }
  int ConnectionTimeout = 30;  // seconds
  void Open();                 // throws DbError
  void Close();
  bool Connected() const { return connected_; }
  SQLHDBC Handle() const { return dbc_; }

 private:
  std::wstring connection_string_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

// A query slot: its statement text as lines, run as one batch. A run on a closed connection first
// opens the connection with its current string.
class SqlQuery {
 public:
  explicit SqlQuery(SqlConnection& connection) : connection_(connection) {}
  void Close();
  void Clear() { lines_.clear(); }
  void Add(const std::wstring& line) { lines_.push_back(line); }
  void SetText(const std::wstring& text);
  std::wstring Text() const;  // lines joined by CR LF
  const std::vector<std::wstring>& Lines() const { return lines_; }

  long long ExecSQL();  // runs every statement of the batch to its end; throws DbError; rows affected
  void Open();          // the first result set that has columns, materialised; throws DbError
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  void SetRecNo(int n);  // 1-based
  void First() { position_ = 0; }
  void Next() {
    if (position_ < rows_.size()) ++position_;
  }
  bool Eof() const { return position_ >= rows_.size(); }
  std::wstring FieldAsString(const std::wstring& name) const;  // throws DbError
  long long FieldAsInteger(const std::wstring& name) const;    // throws DbError
  bool IsOpen() const { return open_; }

 private:
  SqlConnection& connection_;
  std::vector<std::wstring> lines_;
  std::vector<std::wstring> columns_;
  std::vector<std::vector<std::wstring>> rows_;
  size_t position_ = 0;
  bool open_ = false;
};

}  // namespace platform
