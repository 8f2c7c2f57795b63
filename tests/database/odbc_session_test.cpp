// The session against a real driver manager and real drivers: unixODBC (behind Wine's odbc32) with the
// SQLite driver and with the FreeTDS driver talking to the TDS test server.
#include "platform/odbc_session.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/app.h"
#include "support/tds_support.h"
#include "wizard/setup_window.h"

namespace {

// What a database operation of the wizard gave: its count, or the failure it threw.
struct DatabaseResult {
  long long count = -2;
  std::optional<velmora::Failure> failure;
  bool Succeeded() const { return !failure; }
};
template <class F>
DatabaseResult Try(F&& operation) {
  try {
    return {operation(), std::nullopt};
  } catch (const velmora::Failure& e) {
    return {-2, e};
  }
}

// The user's text of a failed result, "" for a success.
std::wstring Message(const DatabaseResult& result) { return result.failure ? result.failure->UserText() : L""; }
// The word the wizard gives the kind of a failed result ("Bağlantı", "Komut", "Alan"), "" for a success.
std::wstring Class(const DatabaseResult& result) {
  return result.failure ? velmora::FailureClassName(result.failure->Kind()) : L"";
}

class OdbcSession : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = DatabasePeersMissing();
    ASSERT_TRUE(missing.empty()) << missing;
  }
  // A SQLite database of its own per test (the SQLite driver takes a Linux path).
  std::wstring SqliteConnectionString() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = OdbcScratchFolder() + "/" + info->name() + ".db";
    DeleteFileW(WindowsPathOf(path).c_str());
    return L"Driver=SQLite3;Database=" + app::Utf8ToWide(path) + L";";
  }
  Tfrmsetup wizard;  // the session's operations are the wizard's; no window is needed for them
};

TEST_F(OdbcSession, FindsTheRegisteredDrivers) {
  const std::vector<std::wstring> drivers = platform::InstalledDrivers();
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), L"ODBC Driver 17 for SQL Server"), drivers.end());
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), L"SQLite3"), drivers.end());
}

TEST_F(OdbcSession, AFailedConnectThrowsTheDriversFailureAndLeavesTheSessionClosed) {
  const std::wstring bad = L"Driver=SQLite3;Database=/nonexistent-folder/velmora/x.db;";
  const DatabaseResult failed = Try([&] { wizard.ConnectDatabase(bad); return 0LL; });
  ASSERT_FALSE(failed.Succeeded());
  EXPECT_FALSE(wizard.conBase.Connected());
  EXPECT_EQ(failed.failure->Kind(), velmora::FailureKind::kConnection);
  EXPECT_EQ(Class(failed), L"Bağlantı");
  EXPECT_FALSE(Message(failed).empty());
  EXPECT_EQ(Message(failed).find(L"[unixODBC]"), std::wstring::npos) << app::WideToUtf8(Message(failed));
  EXPECT_EQ(failed.failure->Detail().rfind(L"SQLSTATE ", 0), 0u) << app::WideToUtf8(failed.failure->Detail());

  const std::wstring good = SqliteConnectionString();
  const DatabaseResult connected = Try([&] { wizard.ConnectDatabase(good); return 0LL; });
  EXPECT_TRUE(connected.Succeeded()) << app::WideToUtf8(Message(connected));
  EXPECT_TRUE(wizard.conBase.Connected());

  // Connecting again closes the session first: a failure leaves it closed.
  EXPECT_FALSE(Try([&] { wizard.ConnectDatabase(bad); return 0LL; }).Succeeded());
  EXPECT_FALSE(wizard.conBase.Connected());
}

TEST_F(OdbcSession, StatementsReturnTheLayersCountOrTheirFailure) {
  ASSERT_TRUE(Try([&] { wizard.ConnectDatabase(SqliteConnectionString()); return 0LL; }).Succeeded());
  EXPECT_EQ(Try([&] { return wizard.ExecSql(L"CREATE TABLE t(name TEXT, n INTEGER)", wizard.batch_query); }).count, 0);
  EXPECT_EQ(Try([&] { return wizard.ExecSql(L"INSERT INTO t VALUES ('b''1', 7), ('çalış', NULL), ('x', -3)", wizard.batch_query); }).count, 3);
  EXPECT_EQ(Try([&] { return wizard.ExecSql(L"UPDATE t SET n = 1 WHERE n < 0", wizard.batch_query); }).count, 1);

  const DatabaseResult failed = Try([&] { return wizard.ExecSql(L"INSERT INTO missing_table VALUES (1)", wizard.batch_query); });
  EXPECT_EQ(failed.count, -2);
  EXPECT_EQ(Class(failed), L"Komut");
  EXPECT_NE(Message(failed).find(L"missing_table"), std::wstring::npos) << app::WideToUtf8(Message(failed));

  // Record walking; a field that is not there, or not a number, or no current record is a kField failure.
  ASSERT_EQ(Try([&] { return wizard.OpenSql(L"SELECT name, n FROM t ORDER BY rowid", wizard.inspection_query); }).count, 3);
  platform::SqlQuery& q = wizard.inspection_query;
  const auto field_failure = [](auto read) -> std::wstring {
    try {
      read();
    } catch (const velmora::Failure& e) {
      return velmora::FailureClassName(e.Kind()) + std::wstring(L": ") + e.UserText();
    }
    return L"(no failure)";
  };
  EXPECT_EQ(q.FieldAsString(L"name"), L"b'1");
  EXPECT_EQ(q.FieldAsInteger(L"N"), 7);
  q.SetRecNo(2);
  EXPECT_EQ(q.FieldAsString(L"name"), L"çalış");
  EXPECT_EQ(q.FieldAsString(L"n"), L"");
  EXPECT_EQ(q.FieldAsInteger(L"n"), 0);
  EXPECT_EQ(field_failure([&] { q.FieldAsInteger(L"name"); }), L"Alan: 'çalış' geçerli bir tamsayı değil");
  EXPECT_EQ(field_failure([&] { q.FieldAsString(L"nope"); }), L"Alan: Alan bulunamadı: nope");
  EXPECT_EQ(field_failure([&] { q.SetRecNo(4); }), L"Alan: Kayıt numarası geçersiz: 4");
  std::vector<std::wstring> walked;
  for (q.First(); !q.Eof(); q.Next()) walked.push_back(q.FieldAsString(L"name") + L"=" + q.FieldAsString(L"n"));
  EXPECT_EQ(walked, (std::vector<std::wstring>{L"b'1=7", L"çalış=", L"x=1"}));
  EXPECT_EQ(field_failure([&] { q.FieldAsString(L"name"); }), L"Alan: Geçerli kayıt yok");  // past the end

  // The connection is free for the next statement while the records stay readable.
  EXPECT_EQ(Try([&] { return wizard.ExecSql(L"DELETE FROM t WHERE name = 'x'", wizard.batch_query); }).count, 1);
  q.First();
  EXPECT_EQ(q.FieldAsString(L"name"), L"b'1");

  // A failing open leaves the slot closed with no records.
  EXPECT_EQ(Try([&] { return wizard.OpenSql(L"SELECT * FROM missing_table", q); }).count, -2);
  EXPECT_FALSE(q.IsOpen());
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.Eof());
  // A statement without a result set cannot be opened.
  const DatabaseResult no_rows = Try([&] { return wizard.OpenSql(L"DELETE FROM t WHERE 0", q); });
  EXPECT_EQ(no_rows.count, -2);
  EXPECT_EQ(Class(no_rows) + L": " + Message(no_rows), L"Komut: Komut bir kayıt kümesi döndürmedi");
  EXPECT_EQ(Try([&] { return wizard.OpenSql(L"SELECT name FROM t WHERE 0", q); }).count, 0);
}

TEST_F(OdbcSession, AStatementOnAClosedConnectionReconnectsWithTheCurrentString) {
  const std::wstring good = SqliteConnectionString();
  ASSERT_TRUE(Try([&] { wizard.ConnectDatabase(good); return 0LL; }).Succeeded());
  ASSERT_EQ(Try([&] { return wizard.ExecSql(L"CREATE TABLE t(a)", wizard.batch_query); }).count, 0);
  wizard.conBase.Close();
  EXPECT_EQ(Try([&] { return wizard.ExecSql(L"INSERT INTO t VALUES (1)", wizard.batch_query); }).count, 1);
  EXPECT_TRUE(wizard.conBase.Connected());
  // Temporary objects belong to the closed session.
  ASSERT_EQ(Try([&] { return wizard.ExecSql(L"CREATE TEMP TABLE tmp(a)", wizard.batch_query); }).count, 0);
  wizard.conBase.Close();
  EXPECT_EQ(Try([&] { return wizard.OpenSql(L"SELECT * FROM tmp", wizard.inspection_query); }).count, -2);
  EXPECT_EQ(Try([&] { return wizard.OpenSql(L"SELECT * FROM t", wizard.inspection_query); }).count, 1);

  // After a failed connect the statement tries the same string again and reports its failure.
  const DatabaseResult connect = Try([&] { wizard.ConnectDatabase(L"Driver=SQLite3;Database=/nonexistent-folder/velmora/x.db;"); return 0LL; });
  ASSERT_FALSE(connect.Succeeded());
  const DatabaseResult statement = Try([&] { return wizard.ExecSql(L"SELECT 1", wizard.batch_query); });
  EXPECT_EQ(statement.count, -2);
  EXPECT_EQ(Class(statement), L"Bağlantı");
  EXPECT_EQ(Message(statement), Message(connect));
}

// ---- FreeTDS against the TDS test server ----

TEST_F(OdbcSession, AnErrorInAnyStatementOfABatchFailsTheWholeRun) {
  SetTdsScript(R"([
    {"match": "^second", "statements": [{"use": "master"}, {"done": 2},
      {"error": {"number": 5120, "severity": 16, "state": 101, "message": "Unable to open the physical file \"C:\\Data\\ahmb.mdf\". İşletim sistemi hatası 2."}},
      {"done": 4}]},
    {"match": "^first", "statements": [
      {"error": [{"number": 3201, "severity": 16, "state": 2, "message": "Cannot open backup device 'x.bak'."},
                 {"number": 3013, "severity": 16, "state": 1, "message": "RESTORE DATABASE is terminating abnormally."}]}]},
    {"match": "^counts", "statements": [{"use": "master"}, {"done": 2}, {"done": null}, {"done": 3}]},
    {"match": "^nocount", "statements": [{"done": null}, {"done": null}]}
  ])");
  ASSERT_TRUE(Try([&] { wizard.ConnectDatabase(TdsConnectionString()); return 0LL; }).Succeeded());

  const DatabaseResult second = Try([&] { return wizard.ExecSql(L"second\r\nx", wizard.batch_query); });
  EXPECT_EQ(second.count, -2);
  EXPECT_EQ(Class(second), L"Komut");
  EXPECT_EQ(Message(second), L"Unable to open the physical file \"C:\\Data\\ahmb.mdf\". İşletim sistemi hatası 2.");
  // The server's number is the failure's code; the log's detail names the SQLSTATE and the number.
  ASSERT_TRUE(second.failure);
  EXPECT_EQ(second.failure->Code(), 5120);
  EXPECT_NE(second.failure->Detail().find(L"5120"), std::wstring::npos) << app::WideToUtf8(second.failure->Detail());

  const DatabaseResult first = Try([&] { return wizard.ExecSql(L"first", wizard.batch_query); });
  EXPECT_EQ(Message(first), L"Cannot open backup device 'x.bak'.\r\nRESTORE DATABASE is terminating abnormally.");
  ASSERT_TRUE(first.failure);
  EXPECT_EQ(first.failure->Code(), 3201);  // of the first error

  // The connection goes on after failed batches; counts are summed.
  const DatabaseResult counts = Try([&] { return wizard.ExecSql(L"counts", wizard.batch_query); });
  EXPECT_EQ(counts.count, 5);
  EXPECT_TRUE(counts.Succeeded());
  // A batch whose statements report no count at all is a success.
  const DatabaseResult nocount = Try([&] { return wizard.ExecSql(L"nocount", wizard.batch_query); });
  EXPECT_EQ(nocount.count, -1);
  EXPECT_TRUE(nocount.Succeeded());
}

TEST_F(OdbcSession, OpenReadsTheFirstResultWithColumnsAndConsumesTheRest) {
  SetTdsScript(R"([
    {"match": "FILELIST", "statements": [{"use": "master"}, {"done": 1},
      {"rows": {"columns": [["Type", "nvarchar", 1], ["LogicalName", "nvarchar", 128]],
                "data": [["D", "ahmb"], ["L", "ahmb_log"]]}},
      {"rows": {"columns": [["Other", "int"]], "data": [[1]]}}]},
    {"match": "LATE_ERROR", "statements": [
      {"rows": {"columns": [["a", "int"]], "data": [[1]]}},
      {"error": {"number": 50000, "severity": 16, "state": 1, "message": "later statement failed"}}]},
    {"match": "PROPS", "statements": [
      {"rows": {"columns": [["property", "sql_variant"], ["value", "sql_variant"]],
                "data": [["Database name", "AHBS"], ["Database version", 904], [null, null]]}}]}
  ])");
  ASSERT_TRUE(Try([&] { wizard.ConnectDatabase(TdsConnectionString()); return 0LL; }).Succeeded());
  platform::SqlQuery& q = wizard.inspection_query;
  ASSERT_EQ(Try([&] { return wizard.OpenSql(L"FILELIST", q); }).count, 2);
  EXPECT_EQ(q.FieldAsString(L"Type"), L"D");
  q.Next();
  EXPECT_EQ(q.FieldAsString(L"LogicalName"), L"ahmb_log");

  const DatabaseResult late = Try([&] { return wizard.OpenSql(L"LATE_ERROR", q); });
  EXPECT_EQ(late.count, -2);
  EXPECT_EQ(Message(late), L"later statement failed");
  EXPECT_EQ(q.RecordCount(), 0);

  // sql_variant columns of mixed base types read as text and as integer.
  ASSERT_EQ(Try([&] { return wizard.OpenSql(L"PROPS", q); }).count, 3);
  EXPECT_EQ(q.FieldAsString(L"value"), L"AHBS");
  q.SetRecNo(2);
  EXPECT_EQ(q.FieldAsInteger(L"value"), 904);
  q.SetRecNo(3);
  EXPECT_EQ(q.FieldAsString(L"property"), L"");
}

// A driver may hand over a failed statement of a batch with SQL_SUCCESS_WITH_INFO: FreeTDS does so for
// an error message that the server sends in an informational token. The message's number makes the
// SQLSTATE (262 -> 42000, 2627 -> 23000); an unmapped number stays a warning (01000).
TEST_F(OdbcSession, AnErrorInsideASuccessfulBatchFailsTheRun) {
  SetTdsScript(R"([
    {"match": "^info_error", "statements": [{"use": "master"},
      {"error_as_info": {"number": 262, "state": 1, "message": "CREATE DATABASE permission denied in database 'master'."}},
      {"done": 1}]},
    {"match": "^first_info_error", "statements": [
      {"error_as_info": {"number": 2627, "state": 1, "message": "Violation of PRIMARY KEY constraint 'PK_x'."}}]},
    {"match": "^rows_then_info_error", "statements": [
      {"rows": {"columns": [["a", "int"]], "data": [[1], [2]]}},
      {"error_as_info": {"number": 262, "state": 1, "message": "later statement failed quietly"}}]},
    {"match": "^error_done_ok", "statements": [
      {"error": {"number": 5120, "severity": 16, "state": 101, "done_error": false, "message": "Unable to open the physical file."}},
      {"done": 2}]},
    {"match": "^warning", "statements": [{"use": "master"},
      {"info": {"number": 50000, "state": 1, "message": "only a warning"}}, {"done": 3}]}
  ])");
  ASSERT_TRUE(Try([&] { wizard.ConnectDatabase(TdsConnectionString()); return 0LL; }).Succeeded());
  const struct {
    const wchar_t* text;
    bool open;  // OpenSql, else ExecSql
    long long count;
    const wchar_t* failure;  // its class and text; "" for a success
  } cases[] = {
      {L"info_error", false, -2, L"Komut: CREATE DATABASE permission denied in database 'master'."},
      {L"first_info_error", false, -2, L"Komut: Violation of PRIMARY KEY constraint 'PK_x'."},
      {L"rows_then_info_error", true, -2, L"Komut: later statement failed quietly"},
      {L"error_done_ok", false, -2, L"Komut: Unable to open the physical file."},
      // Warnings alone leave the run a success, and the connection goes on after every failure above.
      {L"warning", false, 3, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.text));
    const DatabaseResult result =
        c.open ? Try([&] { return wizard.OpenSql(c.text, wizard.inspection_query); }) : Try([&] { return wizard.ExecSql(c.text, wizard.batch_query); });
    EXPECT_EQ(result.count, c.count);
    EXPECT_EQ(result.Succeeded() ? L"" : Class(result) + L": " + Message(result), c.failure);
  }
  EXPECT_EQ(wizard.inspection_query.RecordCount(), 0);
}

// Every handle the session takes is given back on every way out: after each failure below no statement
// handle is open, the connection handle is there exactly while connected, and the connection is free
// for the next statement.
TEST_F(OdbcSession, NoHandleIsLeftOpenAfterAnError) {
  SetTdsScript(R"([
    {"match": "^batch_error", "statements": [{"use": "master"}, {"done": 1},
      {"error": {"number": 5120, "severity": 16, "state": 101, "message": "Unable to open the physical file."}}, {"done": 2}]},
    {"match": "^info_error", "statements": [{"use": "master"},
      {"error_as_info": {"number": 262, "state": 1, "message": "CREATE DATABASE permission denied in database 'master'."}}]},
    {"match": "^rows_then_error", "statements": [
      {"rows": {"columns": [["a", "int"]], "data": [[1], [2], [3]]}},
      {"error": {"number": 50000, "severity": 16, "state": 1, "message": "after the rows"}}]},
    {"match": "^no_rows", "statements": [{"done": 4}]},
    {"match": "^lost", "statements": [{"rows": {"columns": [["a", "int"]], "data": [[1]]}}, {"disconnect": true}]},
    {"match": "^fine", "statements": [{"done": 1}]}
  ])");
  const platform::OdbcHandleCount before = platform::OpenOdbcHandles();
  auto expect_open = [&](int connections, const char* after) {
    const platform::OdbcHandleCount now = platform::OpenOdbcHandles();
    EXPECT_EQ(now.statements, before.statements) << "statement handles after " << after;
    EXPECT_EQ(now.connections, before.connections + connections) << "connection handles after " << after;
  };

  EXPECT_FALSE(Try([&] { wizard.ConnectDatabase(TdsConnectionStringWithPassword(L"wrong")); return 0LL; }).Succeeded());
  expect_open(0, "a refused login");
  EXPECT_FALSE(Try([&] { wizard.ConnectDatabase(DeadServerConnectionString()); return 0LL; }).Succeeded());
  expect_open(0, "a dead server");

  ASSERT_TRUE(Try([&] { wizard.ConnectDatabase(TdsConnectionString()); return 0LL; }).Succeeded());
  expect_open(1, "a connect");
  const struct {
    const wchar_t* text;
    bool open;  // OpenSql, else ExecSql
  } failures[] = {
      {L"batch_error", false}, {L"info_error", false}, {L"rows_then_error", true}, {L"no_rows", true},
      {L"batch_error", true},  {L"lost", true},
  };
  for (const auto& f : failures) {
    const std::string what = app::WideToUtf8(f.text);
    const DatabaseResult failed =
        f.open ? Try([&] { return wizard.OpenSql(f.text, wizard.inspection_query); }) : Try([&] { return wizard.ExecSql(f.text, wizard.batch_query); });
    EXPECT_EQ(failed.count, -2) << what;
    EXPECT_FALSE(Message(failed).empty()) << what;
    SCOPED_TRACE(what + " failed with: " + app::WideToUtf8(Message(failed)));
    // A lost link closes the connection; the next statement connects again.
    expect_open(wizard.conBase.Connected() ? 1 : 0, what.c_str());
    const DatabaseResult next = Try([&] { return wizard.ExecSql(L"fine", wizard.batch_query); });
    EXPECT_EQ(next.count, 1) << "the statement after " << what << ": " << app::WideToUtf8(Message(next));
    expect_open(1, ("the statement after " + what).c_str());
  }

  wizard.conBase.Close();
  expect_open(0, "closing the connection");
  EXPECT_EQ(Try([&] { return wizard.ExecSql(L"fine", wizard.batch_query); }).count, 1);  // reconnects with the same string
  expect_open(1, "a statement on the closed connection");
  {
    Tfrmsetup second;
    ASSERT_TRUE(Try([&] { second.ConnectDatabase(TdsConnectionString()); return 0LL; }).Succeeded());
    EXPECT_EQ(Try([&] { return second.ExecSql(L"batch_error", second.batch_query); }).count, -2);
    expect_open(2, "a second session's failed batch");
  }
  expect_open(1, "the second session's end");
}

TEST_F(OdbcSession, AWrongLoginIsAConnectFailureWithTheServersMessage) {
  const DatabaseResult refused = Try([&] { wizard.ConnectDatabase(TdsConnectionStringWithPassword(L"wrong")); return 0LL; });
  EXPECT_EQ(Class(refused), L"Bağlantı");
  EXPECT_NE(Message(refused).find(L"Login failed for user 'sa'."), std::wstring::npos)
      << app::WideToUtf8(Message(refused));
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->Code(), 18456);
  const DatabaseResult dead = Try([&] { wizard.ConnectDatabase(DeadServerConnectionString()); return 0LL; });
  EXPECT_EQ(Class(dead), L"Bağlantı");
  EXPECT_FALSE(Message(dead).empty());
}

}  // namespace
