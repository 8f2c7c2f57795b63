#include "platform/odbc_session.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

#include "base/log.h"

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

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

struct DiagRecord {
  std::wstring sqlstate;
  long native = 0;
  std::wstring message;
  int severity = -1;  // the server's, when the driver tells it
};

// SQL_DIAG_SS_SEVERITY of Microsoft's SQL Server drivers (msodbcsql.h): the severity of a server message.
constexpr SQLSMALLINT kDiagServerSeverity = -1151;

// Whether the connection's driver is one of Microsoft's SQL Server drivers, which tell a message's
// severity. Other drivers are not asked: a field they do not know is not theirs to answer, and the
// driver manager under Wine mishandles the question.
bool DriverTellsSeverity(SQLHDBC dbc) {
  SQLWCHAR name[256] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(SQLGetInfoW(dbc, SQL_DRIVER_NAME, name, sizeof(name), &length))) return false;
  std::wstring driver(reinterpret_cast<wchar_t*>(name));
  for (wchar_t& c : driver) c = static_cast<wchar_t>(std::towlower(c));
  for (const wchar_t* known : {L"msodbcsql", L"sqlncli", L"sqlsrv32"})
    if (driver.rfind(known, 0) == 0) return true;
  return false;
}

// Every diagnostic record of the handle's last call; with severity, the server's severity of each too.
std::vector<DiagRecord> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool severity = false) {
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
                      WithoutPrefixes(std::wstring(reinterpret_cast<wchar_t*>(text.data()), n)), -1};
    SQLINTEGER level = -1;
    if (severity &&
        SQLGetDiagFieldW(type, handle, i, kDiagServerSeverity, &level, SQL_IS_INTEGER, nullptr) == SQL_SUCCESS &&
        level >= 0 && level <= 25)
      record.severity = static_cast<int>(level);
    records.push_back(std::move(record));
  }
  return records;
}

bool IsFailure(const DiagRecord& r) { return IsFailureRecord(r.sqlstate, r.severity); }

// The errors among the records of a failed call (all of them when none is marked as an error).
void AddErrors(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors) {
  bool any = false;
  for (const DiagRecord& r : records)
    if (IsFailure(r)) {
      errors.push_back(r);
      any = true;
    }
  if (!any) errors.insert(errors.end(), records.begin(), records.end());
}

// The failing records among those of a call that reported success (or no data).
void AddFailures(const std::vector<DiagRecord>& records, std::vector<DiagRecord>& errors) {
  for (const DiagRecord& r : records)
    if (IsFailure(r)) errors.push_back(r);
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

// Link failures leave the connection unusable.
bool LinkLost(const std::vector<DiagRecord>& errors) {
  for (const DiagRecord& r : errors)
    if (r.sqlstate == L"08S01" || r.sqlstate == L"08003" || r.sqlstate == L"08007") return true;
  return false;
}

// The driver's own word on the link (FreeTDS reports a read on a dropped link as "Unknown error", again
// for every later call, so the SQLSTATE alone does not tell).
bool ConnectionDead(SQLHDBC dbc) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr) == SQL_SUCCESS &&
         dead == SQL_CD_TRUE;
}

void AllocateEnvironment(OdbcHandle& env) {
  if (!env.Allocate(SQL_NULL_HANDLE)) throw DbError{L"Bağlantı", L"ODBC ortamı açılamadı", L"", 0};
  SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

// The messages of the records for the log, one per line, each with its SQLSTATE and number.
std::wstring MessagesForLog(const std::vector<DiagRecord>& records) {
  std::wstring text;
  for (const DiagRecord& r : records) {
    text += L"\r\n  [" + r.sqlstate + L" " + std::to_wstring(r.native);
    if (r.severity >= 0) text += L" severity " + std::to_wstring(r.severity);
    text += L"] " + r.message;
  }
  return text;
}

// The "key=value" attributes of a connection string, in order, key and value trimmed.
std::vector<std::pair<std::wstring, std::wstring>> ConnectionAttributes(const std::wstring& text) {
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring part = text.substr(start, end - start);
    const size_t eq = part.find(L'=');
    if (eq != std::wstring::npos) attributes.emplace_back(Trimmed(part.substr(0, eq)), Trimmed(part.substr(eq + 1)));
    start = end + 1;
  }
  return attributes;
}

bool NamesServer(const std::wstring& key) { return EqualsNoCase(key, L"Data Source") || EqualsNoCase(key, L"Server"); }

// The server a connection string names (no other attribute: a password must not reach the log).
std::wstring ServerForLog(const std::wstring& text) {
  for (const auto& [key, value] : ConnectionAttributes(text))
    if (NamesServer(key)) return value;
  return L"(no server named)";
}

// Reads one column of the current row as text; nullopt for NULL. Failing records go to errors, every
// record to records.
std::optional<std::wstring> ReadText(SQLHSTMT stmt, SQLUSMALLINT column, bool severity,
                                     std::vector<DiagRecord>& errors, std::vector<DiagRecord>& records) {
  std::wstring value;
  std::vector<SQLWCHAR> buffer(4096);
  for (int rounds = 0;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(),
                                    static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
    if (rc == SQL_NO_DATA) break;  // the rest of a long value was read in the previous round
    if (!Succeeded(rc)) {
      const std::vector<DiagRecord> failed = ReadDiagnostics(SQL_HANDLE_STMT, stmt, severity);
      AddErrors(failed, errors);
      if (failed.empty()) errors.push_back({L"HY000", 0, L"Alan okunamadı", -1});
      records.insert(records.end(), failed.begin(), failed.end());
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
    const std::vector<DiagRecord> info = ReadDiagnostics(SQL_HANDLE_STMT, stmt, severity);
    for (const DiagRecord& r : info)
      if (r.sqlstate == L"01004") truncated = true;
    AddFailures(info, errors);
    if (!truncated || whole || ++rounds > 4096) break;  // 4096 rounds: 16 M characters
  }
  return value;
}

}  // namespace

bool IsFailureRecord(const std::wstring& sqlstate, int severity) {
  return sqlstate.rfind(L"01", 0) != 0 || severity > 10;
}

std::vector<std::wstring> InstalledDrivers() {
  std::vector<std::wstring> names;
  OdbcHandle env(SQL_HANDLE_ENV);
  try {
    AllocateEnvironment(env);
  } catch (const DbError&) {
    return names;
  }
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR name[512] = {};
    SQLWCHAR attributes[2048] = {};
    SQLSMALLINT name_length = 0, attributes_length = 0;
    const SQLRETURN rc =
        SQLDriversW(env.get(), direction, name, 512, &name_length, attributes, 2048, &attributes_length);
    if (!Succeeded(rc)) break;
    names.emplace_back(reinterpret_cast<wchar_t*>(name));
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

std::wstring OdbcConnectionString(const std::wstring& text, const std::vector<std::wstring>& installed_drivers) {
  if (StartsWithNoCase(Trimmed(text), L"Driver=")) return text;

  std::wstring server, database, user, password;
  bool integrated = false;
  for (const auto& [key, value] : ConnectionAttributes(text)) {
    if (NamesServer(key)) server = value;
    else if (EqualsNoCase(key, L"Initial Catalog") || EqualsNoCase(key, L"Database")) database = value;
    else if (EqualsNoCase(key, L"User ID")) user = value;
    else if (EqualsNoCase(key, L"Password")) password = value;
    else if (EqualsNoCase(key, L"Integrated Security"))
      integrated = EqualsNoCase(value, L"SSPI") || EqualsNoCase(value, L"true") || EqualsNoCase(value, L"yes");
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

SqlConnection::~SqlConnection() = default;

void SqlConnection::Open() {
  if (Connected()) return;
  const std::wstring server = ServerForLog(connection_string_);
  try {
    if (!env_) AllocateEnvironment(env_);
    if (!dbc_.Allocate(env_.get()))
      throw MakeError(L"Bağlantı", ReadDiagnostics(SQL_HANDLE_ENV, env_.get()), L"ODBC bağlantısı açılamadı");
    SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)), 0);
    const bool odbc_string = StartsWithNoCase(Trimmed(connection_string_), L"Driver=");
    std::wstring odbc;
    if (!g_redirect.empty() && !odbc_string)
      odbc = g_redirect;
    else
      odbc = OdbcConnectionString(connection_string_, odbc_string ? std::vector<std::wstring>{} : InstalledDrivers());
    SQLWCHAR out[1024];
    SQLSMALLINT out_length = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc_.get(), nullptr, reinterpret_cast<SQLWCHAR*>(odbc.data()), SQL_NTS,
                                           out, 1024, &out_length, SQL_DRIVER_NOPROMPT);
    const std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    if (!Succeeded(rc)) {
      std::vector<DiagRecord> errors;
      AddErrors(records, errors);
      dbc_.Free();
      throw MakeError(L"Bağlantı", errors, L"Veritabanı sunucusuna bağlanılamadı");
    }
    dbc_.SetConnected(true);
    // The informational records of a good login (database context, language) only go to the log.
    app::log::Write("database", L"connected to " + server + MessagesForLog(records));
  } catch (const DbError& e) {
    dbc_.Free();
    app::log::Write("database", L"connecting to " + server + L" failed (" + e.kind + L"): " + e.message);
    throw;
  }
}

void SqlConnection::Close() {
  if (dbc_) dbc_.Free();
}

void SqlConnection::MarkBroken() {
  app::log::Write("database", L"the connection was lost; the next statement connects again");
  Close();
}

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

namespace {

// What one batch gave: its counts, its first result set with columns, and its diagnostic records.
struct BatchResult {
  long long affected = -1;
  bool have_rows = false;
  std::vector<std::wstring> columns;
  std::vector<std::vector<std::optional<std::wstring>>> rows;
  std::vector<DiagRecord> records;  // every record, for the log
  std::vector<DiagRecord> errors;   // those that fail the batch
  bool link_lost = false;
  bool severity = false;  // the driver tells each message's severity
};

// Reads the first result with columns into the result (want_rows); other result sets are skipped.
void ReadRows(SQLHSTMT stmt, SQLSMALLINT column_count, BatchResult& result) {
  result.have_rows = true;
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(column_count); ++c) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(stmt, c, name, 256, &name_length, &type, &size, &digits, &nullable);
    result.columns.emplace_back(reinterpret_cast<wchar_t*>(name));
  }
  for (;;) {
    const SQLRETURN fetched = SQLFetch(stmt);
    if (fetched == SQL_NO_DATA) break;
    const std::vector<DiagRecord> records =
        fetched == SQL_SUCCESS ? std::vector<DiagRecord>{} : ReadDiagnostics(SQL_HANDLE_STMT, stmt, result.severity);
    result.records.insert(result.records.end(), records.begin(), records.end());
    if (!Succeeded(fetched)) {
      AddErrors(records, result.errors);
      if (records.empty()) result.errors.push_back({L"HY000", 0, L"Kayıt okunamadı", -1});
      break;
    }
    AddFailures(records, result.errors);
    std::vector<std::optional<std::wstring>> row;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(column_count); ++c)
      row.push_back(ReadText(stmt, c, result.severity, result.errors, result.records));
    result.rows.push_back(std::move(row));
  }
}

// Runs the text as one batch to its end on a statement handle of its own. Invariants of the loop:
//   1. every return code, SQL_SUCCESS and SQL_NO_DATA included, is followed by reading all diagnostic
//      records of the statement handle, and each record is classified on its own: a driver may report
//      a failed statement of a batch with SQL_SUCCESS_WITH_INFO;
//   2. after SQL_ERROR the loop goes on with SQLMoreResults, because the statements after a failed one
//      may still run and their results must be consumed; the run fails once the batch is over;
//   3. only the first result that has columns is read (want_rows); other result sets are skipped by
//      SQLMoreResults, which discards their rows;
//   4. the statement handle is owned by a holder, so it is freed on every way out, an exception
//      included, and the connection is free for the next statement.
void ExecuteBatch(SQLHDBC dbc, std::wstring text, bool want_rows, BatchResult& result) {
  OdbcHandle stmt(SQL_HANDLE_STMT);
  if (!stmt.Allocate(dbc)) {
    const std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_DBC, dbc);
    result.records = records;
    AddErrors(records, result.errors);
    if (result.errors.empty()) result.errors.push_back({L"HY000", 0, L"Komut hazırlanamadı", -1});
    return;
  }

  result.severity = DriverTellsSeverity(dbc);
  SQLRETURN rc = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  for (int round = 0;; ++round) {
    if (round > 100000) {  // a driver that never ends the batch
      result.errors.push_back({L"HY000", 0, L"Komutun sonuçları bitmedi", -1});
      break;
    }
    const std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_STMT, stmt.get(), result.severity);
    result.records.insert(result.records.end(), records.begin(), records.end());
    // SQL_NO_DATA straight away is a batch without results (FreeTDS answers so when no statement
    // reported a row count): a success unless a record says otherwise.
    if (rc == SQL_NO_DATA) {
      AddFailures(records, result.errors);
      break;
    }
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
      const size_t before = result.errors.size();
      AddErrors(records, result.errors);
      if (result.errors.size() == before) result.errors.push_back({L"HY000", 0, L"Komut çalıştırılamadı", -1});
      // A statement handle in the wrong state or a broken link has no further results to give.
      result.link_lost = LinkLost(records) || ConnectionDead(dbc);
      bool stop = rc == SQL_INVALID_HANDLE || result.link_lost;
      for (const DiagRecord& r : records)
        if (r.sqlstate == L"HY010" || r.sqlstate == L"24000") stop = true;
      if (stop) break;
    } else if (Succeeded(rc)) {
      AddFailures(records, result.errors);
      SQLSMALLINT column_count = 0;
      if (!Succeeded(SQLNumResultCols(stmt.get(), &column_count))) column_count = 0;
      if (column_count > 0) {
        if (want_rows && !result.have_rows) ReadRows(stmt.get(), column_count, result);
      } else {
        SQLLEN count = -1;
        if (Succeeded(SQLRowCount(stmt.get(), &count)) && count >= 0)
          result.affected = (result.affected < 0 ? 0 : result.affected) + count;
      }
    } else {
      result.errors.push_back({L"HY000", 0, L"Beklenmeyen ODBC dönüş değeri " + std::to_wstring(rc), -1});
      break;
    }
    rc = SQLMoreResults(stmt.get());
  }
}

}  // namespace

long long SqlQuery::Run(bool want_rows) {
  const std::wstring text = Text();
  app::log::Write("database", L"batch:\r\n" + text);
  BatchResult result;
  try {
    connection_.Open();  // a closed connection is opened first with its current string
    ExecuteBatch(connection_.Handle(), text, want_rows, result);
    if (!result.errors.empty()) {
      if (result.link_lost || LinkLost(result.errors)) connection_.MarkBroken();
      throw MakeError(L"Komut", result.errors, L"Komut çalıştırılamadı");
    }
    if (want_rows && !result.have_rows) throw DbError{L"Komut", L"Komut bir kayıt kümesi döndürmedi", L"", 0};
  } catch (const DbError& e) {
    app::log::Write("database", L"batch failed (" + e.kind + L"): " + e.message + MessagesForLog(result.records));
    throw;
  }
  app::log::Write("database", L"batch succeeded, rows affected " + std::to_wstring(result.affected) +
                                  (want_rows ? L", records " + std::to_wstring(result.rows.size()) : L"") +
                                  MessagesForLog(result.records));
  if (want_rows) {
    columns_ = std::move(result.columns);
    rows_ = std::move(result.rows);
    position_ = 0;
  }
  return result.affected;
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
