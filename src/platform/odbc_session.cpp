#include "platform/odbc_session.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace platform {

namespace {

std::wstring g_redirect;

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return L"";
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// An ODBC attribute value: in braces (inner '}' doubled) when it could end the attribute early.
std::wstring OdbcValue(const std::wstring& value) {
  if (value.find_first_of(L";{}=") == std::wstring::npos && Trimmed(value) == value) return value;
  std::wstring out = L"{";
  for (wchar_t c : value) {
    out.push_back(c);
    if (c == L'}') out.push_back(L'}');
  }
  return out + L"}";
}

// A diagnostic message without the "[vendor][component][data source]" prefixes.
std::wstring WithoutPrefixes(std::wstring message) {
  while (!message.empty() && message[0] == L'[') {
    const size_t close = message.find(L']');
    if (close == std::wstring::npos) break;
    message.erase(0, close + 1);
  }
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  return message;
}

struct DiagRecord {
  std::wstring sqlstate;
  long native = 0;
  std::wstring message;
};

// Every diagnostic record of the handle's last call.
std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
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
    records.push_back({std::wstring(reinterpret_cast<wchar_t*>(state), 5), static_cast<long>(native),
                       WithoutPrefixes(std::wstring(reinterpret_cast<wchar_t*>(text.data()), n))});
  }
  return records;
}

bool IsWarning(const DiagRecord& r) { return r.sqlstate.rfind(L"01", 0) == 0; }

// The errors among the records of a failed call (all of them when none is marked as an error).
void AddErrors(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors) {
  bool any = false;
  for (const DiagRecord& r : records)
    if (!IsWarning(r)) {
      errors.push_back(r);
      any = true;
    }
  if (!any) errors.insert(errors.end(), records.begin(), records.end());
}

DbError MakeError(const std::wstring& kind, const std::vector<DiagRecord>& errors, const std::wstring& fallback) {
  DbError error{kind, L"", L"", 0};
  for (const DiagRecord& r : errors) {
    if (r.message.empty()) continue;
    if (!error.message.empty()) error.message += L"\r\n";
    error.message += r.message;
  }
  if (error.message.empty()) error.message = fallback;
  if (!errors.empty()) {
    error.sqlstate = errors.front().sqlstate;
    error.native_error = errors.front().native;
  }
  return error;
}

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Link failures leave the connection unusable.
bool LinkLost(const std::vector<DiagRecord>& errors) {
  for (const DiagRecord& r : errors)
    if (r.sqlstate == L"08S01" || r.sqlstate == L"08003" || r.sqlstate == L"08007") return true;
  return false;
}

SQLHENV NewEnvironment() {
  SQLHENV env = SQL_NULL_HENV;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw DbError{L"Bağlantı", L"ODBC ortamı açılamadı", L"", 0};
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  return env;
}

// Reads one column of the current row as text; nullopt for NULL.
std::optional<std::wstring> ReadText(SQLHSTMT stmt, SQLUSMALLINT column, std::vector<DiagRecord>& errors) {
  std::wstring value;
  std::vector<SQLWCHAR> buffer(4096);
  for (int rounds = 0;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(),
                                    static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
    if (rc == SQL_NO_DATA) break;  // the rest of a long value was read in the previous round
    if (!Succeeded(rc)) {
      AddErrors(ReadDiagnostics(SQL_HANDLE_STMT, stmt), errors);
      return std::nullopt;
    }
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    const size_t capacity = buffer.size() - 1;
    const bool whole = indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) / sizeof(SQLWCHAR) <= capacity;
    const size_t got = whole ? static_cast<size_t>(indicator) / sizeof(SQLWCHAR) : capacity;
    value.append(reinterpret_cast<const wchar_t*>(buffer.data()), got);
    if (rc == SQL_SUCCESS) break;
    // SQL_SUCCESS_WITH_INFO: another round only when the value did not fit (01004). A value that fitted
    // ends here whatever the warning says: FreeTDS reports 01004 again and again for a sql_variant.
    bool truncated = false;
    for (const DiagRecord& r : ReadDiagnostics(SQL_HANDLE_STMT, stmt))
      if (r.sqlstate == L"01004") truncated = true;
    if (!truncated || whole || ++rounds > 4096) break;  // 4096 rounds: 16 M characters
  }
  return value;
}

}  // namespace

std::vector<std::wstring> InstalledDrivers() {
  std::vector<std::wstring> names;
  SQLHENV env = SQL_NULL_HENV;
  try {
    env = NewEnvironment();
  } catch (const DbError&) {
    return names;
  }
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR name[512] = {};
    SQLWCHAR attributes[2048] = {};
    SQLSMALLINT name_length = 0, attributes_length = 0;
    const SQLRETURN rc = SQLDriversW(env, direction, name, 512, &name_length, attributes, 2048, &attributes_length);
    if (!Succeeded(rc)) break;
    names.emplace_back(reinterpret_cast<wchar_t*>(name));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

std::wstring OdbcConnectionString(const std::wstring& text, const std::vector<std::wstring>& installed_drivers) {
  if (StartsWithNoCase(Trimmed(text), L"Driver=")) return text;

  std::wstring server, database, user, password;
  bool integrated = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring part = text.substr(start, end - start);
    const size_t eq = part.find(L'=');
    if (eq != std::wstring::npos) {
      const std::wstring key = Trimmed(part.substr(0, eq)), value = Trimmed(part.substr(eq + 1));
      if (EqualsNoCase(key, L"Data Source") || EqualsNoCase(key, L"Server")) server = value;
      else if (EqualsNoCase(key, L"Initial Catalog") || EqualsNoCase(key, L"Database")) database = value;
      else if (EqualsNoCase(key, L"User ID")) user = value;
      else if (EqualsNoCase(key, L"Password")) password = value;
      else if (EqualsNoCase(key, L"Integrated Security"))
        integrated = EqualsNoCase(value, L"SSPI") || EqualsNoCase(value, L"true") || EqualsNoCase(value, L"yes");
    }
    start = end + 1;
  }

  std::wstring driver = L"SQL Server";
  bool found = false;
  for (const wchar_t* wanted : kSqlServerDrivers) {
    for (const std::wstring& installed : installed_drivers)
      if (EqualsNoCase(installed, wanted)) {
        driver = wanted;
        found = true;
        break;
      }
    if (found) break;
  }

  std::wstring odbc = L"Driver={" + driver + L"};Server=" + OdbcValue(server) + L";";
  if (!database.empty()) odbc += L"Database=" + OdbcValue(database) + L";";
  if (integrated) {
    odbc += L"Trusted_Connection=yes;";
  } else {
    if (!user.empty()) odbc += L"UID=" + OdbcValue(user) + L";";
    if (!password.empty()) odbc += L"PWD=" + OdbcValue(password) + L";";
  }
  if (driver == L"ODBC Driver 18 for SQL Server") odbc += L"Encrypt=Optional;";
  return odbc;
}

void RedirectLocalServer(const std::wstring& odbc_connection_string) { g_redirect = odbc_connection_string; }

SqlConnection::SqlConnection() = default;

SqlConnection::~SqlConnection() {
  Close();
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void SqlConnection::Open() {
  if (connected_) return;
  if (!env_) env_ = NewEnvironment();
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    throw MakeError(L"Bağlantı", ReadDiagnostics(SQL_HANDLE_ENV, env_), L"ODBC bağlantısı açılamadı");
  }
  SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)),
                     0);
  std::wstring odbc;
  if (!g_redirect.empty() && !StartsWithNoCase(Trimmed(connection_string_), L"Driver="))
    odbc = g_redirect;
  else
    odbc = OdbcConnectionString(connection_string_, StartsWithNoCase(Trimmed(connection_string_), L"Driver=")
                                                        ? std::vector<std::wstring>{}
                                                        : InstalledDrivers());
  SQLWCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(odbc.data()), SQL_NTS, out, 1024,
                                         &out_length, SQL_DRIVER_NOPROMPT);
  if (!Succeeded(rc)) {
    std::vector<DiagRecord> errors;
    AddErrors(ReadDiagnostics(SQL_HANDLE_DBC, dbc_), errors);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    throw MakeError(L"Bağlantı", errors, L"Veritabanı sunucusuna bağlanılamadı");
  }
  ReadDiagnostics(SQL_HANDLE_DBC, dbc_);  // the informational records of a good login
  connected_ = true;
}

void SqlConnection::Close() {
  if (dbc_) {
    if (connected_) SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  connected_ = false;
}

void SqlConnection::MarkBroken() { Close(); }

void SqlQuery::Close() {
  rows_.clear();
  columns_.clear();
  position_ = 0;
  open_ = false;
}

void SqlQuery::SetText(const std::wstring& text) {
  lines_.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L'\n', start);
    std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines_.push_back(line);
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
}

std::wstring SqlQuery::Text() const {
  std::wstring text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += L"\r\n";
    text += lines_[i];
  }
  return text;
}

long long SqlQuery::ExecSQL() {
  Close();
  return Run(false);
}

void SqlQuery::Open() {
  Close();
  Run(true);
  open_ = true;
}

// Runs the batch to its end. Invariants of the loop:
//   1. every return code is followed by reading all diagnostic records of the statement handle;
//   2. after SQL_ERROR the loop goes on with SQLMoreResults, because the statements after a failed one
//      may still run and their results must be consumed; the run fails once the batch is over;
//   3. only the first result that has columns is read (want_rows); other result sets are skipped by
//      SQLMoreResults, which discards their rows.
long long SqlQuery::Run(bool want_rows) {
  connection_.Open();  // a closed connection is opened first with its current string

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_.Handle(), &stmt))) {
    std::vector<DiagRecord> errors;
    AddErrors(ReadDiagnostics(SQL_HANDLE_DBC, connection_.Handle()), errors);
    if (LinkLost(errors)) connection_.MarkBroken();
    throw MakeError(L"Komut", errors, L"Komut hazırlanamadı");
  }

  std::wstring text = Text();
  std::vector<DiagRecord> errors;
  long long affected = -1;
  bool have_rows = false;
  std::vector<std::wstring> columns;
  std::vector<std::vector<std::optional<std::wstring>>> rows;

  SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  // SQL_NO_DATA straight away is a batch without results (FreeTDS answers so when no statement
  // reported a row count): a success.
  for (int round = 0; rc != SQL_NO_DATA; ++round) {
    if (round > 100000) {  // a driver that never ends the batch
      errors.push_back({L"HY000", 0, L"Komutun sonuçları bitmedi"});
      break;
    }
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
      const std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_STMT, stmt);
      const size_t before = errors.size();
      AddErrors(records, errors);
      if (errors.size() == before) errors.push_back({L"HY000", 0, L"Komut çalıştırılamadı"});
      // A statement handle in the wrong state or a broken link has no further results to give.
      bool stop = rc == SQL_INVALID_HANDLE || LinkLost(records);
      for (const DiagRecord& r : records)
        if (r.sqlstate == L"HY010" || r.sqlstate == L"24000") stop = true;
      if (stop) break;
    } else if (Succeeded(rc)) {
      ReadDiagnostics(SQL_HANDLE_STMT, stmt);  // informational messages (e.g. database context changed)
      SQLSMALLINT column_count = 0;
      SQLNumResultCols(stmt, &column_count);
      if (column_count > 0) {
        if (want_rows && !have_rows) {
          have_rows = true;
          for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(column_count); ++c) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeColW(stmt, c, name, 256, &name_length, &type, &size, &digits, &nullable);
            columns.emplace_back(reinterpret_cast<wchar_t*>(name));
          }
          for (;;) {
            const SQLRETURN fetched = SQLFetch(stmt);
            if (fetched == SQL_NO_DATA) break;
            if (!Succeeded(fetched)) {
              AddErrors(ReadDiagnostics(SQL_HANDLE_STMT, stmt), errors);
              break;
            }
            std::vector<std::optional<std::wstring>> row;
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(column_count); ++c)
              row.push_back(ReadText(stmt, c, errors));
            rows.push_back(std::move(row));
          }
        }
      } else {
        SQLLEN count = -1;
        if (Succeeded(SQLRowCount(stmt, &count)) && count >= 0) affected = (affected < 0 ? 0 : affected) + count;
      }
    } else {
      errors.push_back({L"HY000", 0, L"Beklenmeyen ODBC dönüş değeri " + std::to_wstring(rc)});
      break;
    }
    rc = SQLMoreResults(stmt);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);

  if (!errors.empty()) {
    if (LinkLost(errors)) connection_.MarkBroken();
    throw MakeError(L"Komut", errors, L"Komut çalıştırılamadı");
  }
  if (want_rows) {
    if (!have_rows) throw DbError{L"Komut", L"Komut bir kayıt kümesi döndürmedi", L"", 0};
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    position_ = 0;
  }
  return affected;
}

void SqlQuery::SetRecNo(int n) {
  if (n < 1 || static_cast<size_t>(n) > rows_.size())
    throw DbError{L"Alan", L"Kayıt numarası geçersiz: " + std::to_wstring(n), L"", 0};
  position_ = static_cast<size_t>(n - 1);
}

const std::optional<std::wstring>& SqlQuery::Field(const std::wstring& name) const {
  if (!open_ || position_ >= rows_.size()) throw DbError{L"Alan", L"Geçerli kayıt yok", L"", 0};
  for (size_t i = 0; i < columns_.size(); ++i)
    if (EqualsNoCase(columns_[i], name)) return rows_[position_][i];
  throw DbError{L"Alan", L"Alan bulunamadı: " + name, L"", 0};
}

std::wstring SqlQuery::FieldAsString(const std::wstring& name) const { return Field(name).value_or(L""); }

long long SqlQuery::FieldAsInteger(const std::wstring& name) const {
  const std::optional<std::wstring>& value = Field(name);
  if (!value) return 0;
  const std::wstring text = Trimmed(*value);
  size_t used = 0;
  long long number = 0;
  try {
    number = std::stoll(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size())
    throw DbError{L"Alan", L"'" + *value + L"' geçerli bir tamsayı değil", L"", 0};
  return number;
}

}  // namespace platform
