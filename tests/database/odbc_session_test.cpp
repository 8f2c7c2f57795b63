// The session against a real driver manager and real drivers: unixODBC (behind Wine's odbc32) with the
// SQLite driver and with the FreeTDS driver talking to the TDS test server.
#include "platform/odbc_session.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/tds_support.h"
#include "wizard/setup_window.h"

namespace {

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

TEST_F(OdbcSession, MapsTheLocalInstanceToTheFirstInstalledDriver) {
  const std::wstring local = L"Data Source=(local)\\SQLEXPRESS;Integrated Security=SSPI;";
  const struct {
    std::wstring text;
    std::vector<std::wstring> installed;
    std::wstring expected;
  } cases[] = {
      {local, {L"SQL Server", L"ODBC Driver 18 for SQL Server", L"ODBC Driver 17 for SQL Server"},
       L"Driver={ODBC Driver 17 for SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      {local, {L"SQL Server", L"ODBC Driver 18 for SQL Server"},
       L"Driver={ODBC Driver 18 for SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;Encrypt=Optional;"},
      {local, {L"SQL Server", L"SQL Server Native Client 11.0", L"SQLite3"},
       L"Driver={SQL Server Native Client 11.0};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      {local, {L"SQLite3", L"SQL Server"}, L"Driver={SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      {local, {}, L"Driver={SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      {L"Data Source=(local)\\A;B;Integrated Security=SSPI;", {L"SQL Server"},
       L"Driver={SQL Server};Server=(local)\\A;Trusted_Connection=yes;"},
      {L"Data Source=(local)\\X}Y;Integrated Security=SSPI;", {L"SQL Server"},
       L"Driver={SQL Server};Server={(local)\\X}}Y};Trusted_Connection=yes;"},
      {L"Driver={SQLite3};Database=/tmp/x.db;", {L"SQL Server"}, L"Driver={SQLite3};Database=/tmp/x.db;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.expected));
    EXPECT_EQ(platform::OdbcConnectionString(c.text, c.installed), c.expected);
  }
}

TEST_F(OdbcSession, FindsTheRegisteredDrivers) {
  const std::vector<std::wstring> drivers = platform::InstalledDrivers();
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), L"ODBC Driver 17 for SQL Server"), drivers.end());
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), L"SQLite3"), drivers.end());
}

TEST_F(OdbcSession, FailedConnectFillsThePairAndLeavesTheDefaultStringEmpty) {
  const std::wstring bad = L"Driver=SQLite3;Database=/nonexistent-folder/velmora/x.db;";
  EXPECT_FALSE(wizard.ConnectDatabase(bad));
  EXPECT_FALSE(wizard.conBase.Connected());
  EXPECT_EQ(wizard.DefaultConnectionString, L"");
  EXPECT_EQ(wizard.SonHataSinifi, L"Bağlantı");
  EXPECT_FALSE(wizard.SonHataMesaji.empty());
  const std::wstring first_error = wizard.SonHataMesaji;

  // A later success keeps the earlier error in the pair.
  const std::wstring good = SqliteConnectionString();
  EXPECT_TRUE(wizard.ConnectDatabase(good));
  EXPECT_EQ(wizard.DefaultConnectionString, good);
  EXPECT_EQ(wizard.SonHataSinifi, L"Bağlantı");
  EXPECT_EQ(wizard.SonHataMesaji, first_error);

  // Connecting again starts from an empty default string: a failure leaves it empty.
  EXPECT_FALSE(wizard.ConnectDatabase(bad));
  EXPECT_EQ(wizard.DefaultConnectionString, L"");
}

TEST_F(OdbcSession, StatementsReturnTheLayersCountOrMinusTwo) {
  ASSERT_TRUE(wizard.ConnectDatabase(SqliteConnectionString()));
  EXPECT_EQ(wizard.ExecSql(L"CREATE TABLE t(name TEXT, n INTEGER)", wizard.qUse), 0);
  EXPECT_EQ(wizard.ExecSql(L"INSERT INTO t VALUES ('b''1', 7), ('çalış', NULL), ('x', -3)", wizard.qUse), 3);
  EXPECT_EQ(wizard.ExecSql(L"UPDATE t SET n = 1 WHERE n < 0", wizard.qUse), 1);

  EXPECT_EQ(wizard.ExecSql(L"INSERT INTO missing_table VALUES (1)", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataSinifi, L"Komut");
  EXPECT_NE(wizard.SonHataMesaji.find(L"missing_table"), std::wstring::npos) << app::WideToUtf8(wizard.SonHataMesaji);

  // Record walking.
  ASSERT_EQ(wizard.OpenSql(L"SELECT name, n FROM t ORDER BY rowid", wizard.qtemp), 3);
  platform::SqlQuery& q = wizard.qtemp;
  EXPECT_EQ(q.FieldAsString(L"name"), L"b'1");
  EXPECT_EQ(q.FieldAsInteger(L"N"), 7);
  q.SetRecNo(2);
  EXPECT_EQ(q.FieldAsString(L"name"), L"çalış");
  EXPECT_EQ(q.FieldAsString(L"n"), L"");
  EXPECT_EQ(q.FieldAsInteger(L"n"), 0);
  EXPECT_THROW(q.FieldAsInteger(L"name"), platform::DbError);
  EXPECT_THROW(q.FieldAsString(L"nope"), platform::DbError);
  std::vector<std::wstring> walked;
  for (q.First(); !q.Eof(); q.Next()) walked.push_back(q.FieldAsString(L"name") + L"=" + q.FieldAsString(L"n"));
  EXPECT_EQ(walked, (std::vector<std::wstring>{L"b'1=7", L"çalış=", L"x=1"}));
  EXPECT_THROW(q.FieldAsString(L"name"), platform::DbError);  // past the end

  // The connection is free for the next statement while the records stay readable.
  EXPECT_EQ(wizard.ExecSql(L"DELETE FROM t WHERE name = 'x'", wizard.qUse), 1);
  q.First();
  EXPECT_EQ(q.FieldAsString(L"name"), L"b'1");

  // A failing open leaves the slot closed with no records.
  EXPECT_EQ(wizard.OpenSql(L"SELECT * FROM missing_table", q), -2);
  EXPECT_FALSE(q.IsOpen());
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.Eof());
  // A statement without a result set cannot be opened.
  EXPECT_EQ(wizard.OpenSql(L"DELETE FROM t WHERE 0", q), -2);
  EXPECT_EQ(wizard.OpenSql(L"SELECT name FROM t WHERE 0", q), 0);
}

TEST_F(OdbcSession, AStatementOnAClosedConnectionReconnectsWithTheCurrentString) {
  const std::wstring good = SqliteConnectionString();
  ASSERT_TRUE(wizard.ConnectDatabase(good));
  ASSERT_EQ(wizard.ExecSql(L"CREATE TABLE t(a)", wizard.qUse), 0);
  wizard.conBase.Close();
  EXPECT_EQ(wizard.ExecSql(L"INSERT INTO t VALUES (1)", wizard.qUse), 1);
  EXPECT_TRUE(wizard.conBase.Connected());
  // Temporary objects belong to the closed session.
  ASSERT_EQ(wizard.ExecSql(L"CREATE TEMP TABLE tmp(a)", wizard.qUse), 0);
  wizard.conBase.Close();
  EXPECT_EQ(wizard.OpenSql(L"SELECT * FROM tmp", wizard.qtemp), -2);
  EXPECT_EQ(wizard.OpenSql(L"SELECT * FROM t", wizard.qtemp), 1);

  // After a failed connect the statement tries the same string again and reports its failure.
  EXPECT_FALSE(wizard.ConnectDatabase(L"Driver=SQLite3;Database=/nonexistent-folder/velmora/x.db;"));
  wizard.SonHataMesaji.clear();
  EXPECT_EQ(wizard.ExecSql(L"SELECT 1", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataSinifi, L"Bağlantı");
  EXPECT_FALSE(wizard.SonHataMesaji.empty());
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
  ASSERT_TRUE(wizard.ConnectDatabase(TdsConnectionString()));

  EXPECT_EQ(wizard.ExecSql(L"second\r\nx", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataSinifi, L"Komut");
  EXPECT_EQ(wizard.SonHataMesaji, L"Unable to open the physical file \"C:\\Data\\ahmb.mdf\". İşletim sistemi hatası 2.");

  EXPECT_EQ(wizard.ExecSql(L"first", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataMesaji,
            L"Cannot open backup device 'x.bak'.\r\nRESTORE DATABASE is terminating abnormally.");

  // The connection goes on after failed batches; counts are summed.
  EXPECT_EQ(wizard.ExecSql(L"counts", wizard.qUse), 5);
  // A batch whose statements report no count at all is a success.
  EXPECT_EQ(wizard.ExecSql(L"nocount", wizard.qUse), -1);
  EXPECT_EQ(wizard.SonHataMesaji,
            L"Cannot open backup device 'x.bak'.\r\nRESTORE DATABASE is terminating abnormally.");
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
  ASSERT_TRUE(wizard.ConnectDatabase(TdsConnectionString()));
  platform::SqlQuery& q = wizard.qtemp;
  ASSERT_EQ(wizard.OpenSql(L"FILELIST", q), 2);
  EXPECT_EQ(q.FieldAsString(L"Type"), L"D");
  q.Next();
  EXPECT_EQ(q.FieldAsString(L"LogicalName"), L"ahmb_log");

  EXPECT_EQ(wizard.OpenSql(L"LATE_ERROR", q), -2);
  EXPECT_EQ(wizard.SonHataMesaji, L"later statement failed");
  EXPECT_EQ(q.RecordCount(), 0);

  // sql_variant columns of mixed base types read as text and as integer.
  ASSERT_EQ(wizard.OpenSql(L"PROPS", q), 3);
  EXPECT_EQ(q.FieldAsString(L"value"), L"AHBS");
  q.SetRecNo(2);
  EXPECT_EQ(q.FieldAsInteger(L"value"), 904);
  q.SetRecNo(3);
  EXPECT_EQ(q.FieldAsString(L"property"), L"");
}

TEST_F(OdbcSession, ARecordFailsItsOperationOutsideTheWarningClassOrAboveSeverityTen) {
  const struct {
    const wchar_t* sqlstate;
    int severity;  // -1: the driver does not tell it
    bool failure;
  } cases[] = {
      {L"01000", -1, false}, {L"01000", 0, false},  {L"01000", 10, false}, {L"01004", -1, false},
      {L"01S02", -1, false}, {L"01000", 11, true},  {L"01000", 16, true},  {L"42000", -1, true},
      {L"42000", 10, true},  {L"42S02", -1, true},  {L"23000", -1, true},  {L"08S01", -1, true},
      {L"HY000", -1, true},  {L"00000", 16, true},  {L"", -1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::IsFailureRecord(c.sqlstate, c.severity), c.failure)
        << app::WideToUtf8(c.sqlstate) << " severity " << c.severity;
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
  ASSERT_TRUE(wizard.ConnectDatabase(TdsConnectionString()));

  EXPECT_EQ(wizard.ExecSql(L"info_error", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataSinifi, L"Komut");
  EXPECT_EQ(wizard.SonHataMesaji, L"CREATE DATABASE permission denied in database 'master'.");

  EXPECT_EQ(wizard.ExecSql(L"first_info_error", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataMesaji, L"Violation of PRIMARY KEY constraint 'PK_x'.");

  EXPECT_EQ(wizard.OpenSql(L"rows_then_info_error", wizard.qtemp), -2);
  EXPECT_EQ(wizard.SonHataMesaji, L"later statement failed quietly");
  EXPECT_EQ(wizard.qtemp.RecordCount(), 0);

  EXPECT_EQ(wizard.ExecSql(L"error_done_ok", wizard.qUse), -2);
  EXPECT_EQ(wizard.SonHataMesaji, L"Unable to open the physical file.");

  // Warnings alone leave the run a success, and the connection goes on after every failure above.
  EXPECT_EQ(wizard.ExecSql(L"warning", wizard.qUse), 3);
  EXPECT_EQ(wizard.SonHataMesaji, L"Unable to open the physical file.");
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

  EXPECT_FALSE(wizard.ConnectDatabase(TdsConnectionStringWithPassword(L"wrong")));
  expect_open(0, "a refused login");
  EXPECT_FALSE(wizard.ConnectDatabase(DeadServerConnectionString()));
  expect_open(0, "a dead server");

  ASSERT_TRUE(wizard.ConnectDatabase(TdsConnectionString()));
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
    EXPECT_EQ(f.open ? wizard.OpenSql(f.text, wizard.qtemp) : wizard.ExecSql(f.text, wizard.qUse), -2) << what;
    SCOPED_TRACE(what + " failed with: " + app::WideToUtf8(wizard.SonHataMesaji));
    // A lost link closes the connection; the next statement connects again.
    expect_open(wizard.conBase.Connected() ? 1 : 0, what.c_str());
    EXPECT_EQ(wizard.ExecSql(L"fine", wizard.qUse), 1)
        << "the statement after " << what << ": " << app::WideToUtf8(wizard.SonHataMesaji);
    expect_open(1, ("the statement after " + what).c_str());
  }
  EXPECT_FALSE(wizard.SonHataMesaji.empty());

  wizard.conBase.Close();
  expect_open(0, "closing the connection");
  EXPECT_EQ(wizard.ExecSql(L"fine", wizard.qUse), 1);  // reconnects with the same string
  expect_open(1, "a statement on the closed connection");
  {
    Tfrmsetup second;
    ASSERT_TRUE(second.ConnectDatabase(TdsConnectionString()));
    EXPECT_EQ(second.ExecSql(L"batch_error", second.qUse), -2);
    expect_open(2, "a second session's failed batch");
  }
  expect_open(1, "the second session's end");
}

TEST_F(OdbcSession, AWrongLoginIsAConnectFailureWithTheServersMessage) {
  EXPECT_FALSE(wizard.ConnectDatabase(TdsConnectionStringWithPassword(L"wrong")));
  EXPECT_EQ(wizard.SonHataSinifi, L"Bağlantı");
  EXPECT_NE(wizard.SonHataMesaji.find(L"Login failed for user 'sa'."), std::wstring::npos)
      << app::WideToUtf8(wizard.SonHataMesaji);
  EXPECT_FALSE(wizard.ConnectDatabase(DeadServerConnectionString()));
  EXPECT_FALSE(wizard.SonHataMesaji.empty());
}

}  // namespace
