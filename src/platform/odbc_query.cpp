// The query slots of the session: a statement text run as one batch to its end, and the records of its
// first result set.
#include <cwctype>
#include <stdexcept>

#include "platform/odbc_session.h"

#include "base/log.h"
#include "platform/odbc_diagnostics.h"
#include "rules/text_rules.h"

namespace platform {

namespace {

using velmora::FailureKind;

using rules::EqualsNoCase;

std::wstring Trimmed(const std::wstring& text) { return std::wstring(rules::TrimBlanks(text)); }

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

long long SqlQuery::Run(bool want_rows) {
  const std::wstring text = Text();
  app::log::Write("database", L"batch:\r\n" + text);
  BatchResult result;
  try {
    connection_.Open();  // a closed connection is opened first with its current string
    ExecuteBatch(connection_.Handle(), text, want_rows, result);
    if (!result.errors.empty()) {
      if (result.link_lost || LinkLost(result.errors)) connection_.MarkBroken();
      throw MakeFailure(FailureKind::kCommand, result.errors, L"Komut çalıştırılamadı");
    }
    if (want_rows && !result.have_rows)
      throw velmora::Failure(FailureKind::kCommand, L"Komut bir kayıt kümesi döndürmedi");
  } catch (const velmora::Failure& e) {
    app::log::Write("database", L"batch failed (" + std::wstring(velmora::FailureClassName(e.Kind())) + L"): " +
                                    e.UserText() + MessagesForLog(result.records));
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
    throw velmora::Failure(FailureKind::kField, L"Kayıt numarası geçersiz: " + std::to_wstring(n));
  position_ = static_cast<size_t>(n - 1);
}

const std::optional<std::wstring>& SqlQuery::Field(const std::wstring& name) const {
  if (!open_ || position_ >= rows_.size()) throw velmora::Failure(FailureKind::kField, L"Geçerli kayıt yok");
  for (size_t i = 0; i < columns_.size(); ++i)
    if (EqualsNoCase(columns_[i], name)) return rows_[position_][i];
  throw velmora::Failure(FailureKind::kField, L"Alan bulunamadı: " + name);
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
    throw velmora::Failure(FailureKind::kField, L"'" + *value + L"' geçerli bir tamsayı değil");
  return number;
}

}  // namespace platform
