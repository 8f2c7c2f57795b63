#include "rules/connection_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/access_rules.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

const std::wstring kLocal = L"Data Source=(local)\\SQLEXPRESS;Integrated Security=SSPI;";

// Which driver the local instance gets, whatever else is installed and in whatever order.
TEST(ConnectionString, TheLocalInstanceGoesToTheFirstPreferredDriverInstalled) {
  const struct {
    std::vector<std::wstring> installed;
    std::wstring expected;
  } cases[] = {
      {{L"SQL Server", L"ODBC Driver 18 for SQL Server", L"ODBC Driver 17 for SQL Server"},
       L"Driver={ODBC Driver 17 for SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      // Driver 18 encrypts by default: it alone is told that encryption is optional.
      {{L"SQL Server", L"ODBC Driver 18 for SQL Server"},
       L"Driver={ODBC Driver 18 for SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;Encrypt=Optional;"},
      {{L"SQL Server", L"SQL Server Native Client 11.0", L"SQLite3"},
       L"Driver={SQL Server Native Client 11.0};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      {{L"SQLite3", L"SQL Server"}, L"Driver={SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      // None installed: "SQL Server", which every Windows has.
      {{}, L"Driver={SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      {{L"SQLite3", L"FreeTDS"}, L"Driver={SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
      // Installed names compare without regard to case; the string names the driver as the list spells it.
      {{L"odbc driver 18 FOR sql server"},
       L"Driver={ODBC Driver 18 for SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;Encrypt=Optional;"},
      // A name that only starts like a known driver is another driver.
      {{L"ODBC Driver 17 for SQL Server (x86)", L"ODBC Driver 1"},
       L"Driver={SQL Server};Server=(local)\\SQLEXPRESS;Trusted_Connection=yes;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.expected));
    EXPECT_EQ(rules::OdbcConnectionString(kLocal, c.installed), c.expected);
  }
}

TEST(ConnectionString, MapsTheAttributesOfAnOleDbString) {
  const std::vector<std::wstring> sql_server = {L"SQL Server"};
  const struct {
    std::wstring text, expected;
  } cases[] = {
      // Database, user and password; UID and PWD only without integrated security.
      {L"Data Source=srv;Initial Catalog=AHBS;User ID=velmora;Password=pw;",
       L"Driver={SQL Server};Server=srv;Database=AHBS;UID=velmora;PWD=pw;"},
      {L"Server=srv;Database=AHBS;User ID=velmora;Password=pw;Integrated Security=SSPI;",
       L"Driver={SQL Server};Server=srv;Database=AHBS;Trusted_Connection=yes;"},
      {L"Data Source=srv;Integrated Security=true", L"Driver={SQL Server};Server=srv;Trusted_Connection=yes;"},
      {L"Data Source=srv;Integrated Security=Yes", L"Driver={SQL Server};Server=srv;Trusted_Connection=yes;"},
      {L"Data Source=srv;Integrated Security=false;User ID=u",
       L"Driver={SQL Server};Server=srv;UID=u;"},
      // Keys in any case and with blanks around key and value; a later key overrides an earlier one.
      {L"  data source = (local)\\X ;INTEGRATED SECURITY=sspi;initial catalog=\tAHBS\t",
       L"Driver={SQL Server};Server=(local)\\X;Database=AHBS;Trusted_Connection=yes;"},
      {L"Data Source=first;Server=second;", L"Driver={SQL Server};Server=second;"},
      // Unknown keys, pairs without '=' and empty pairs are passed over; no server gives an empty one.
      {L"Provider=SQLOLEDB.1;;Persist Security Info=False;Data Source=srv;B;",
       L"Driver={SQL Server};Server=srv;"},
      {L"", L"Driver={SQL Server};Server=;"},
      // A ';' always ends a pair: what follows it in a value is a pair of its own.
      {L"Data Source=(local)\\A;B;Integrated Security=SSPI;", L"Driver={SQL Server};Server=(local)\\A;Trusted_Connection=yes;"},
      {L"Data Source=srv;Password=a;b=c;User ID=u", L"Driver={SQL Server};Server=srv;UID=u;PWD=a;"},
      // A value that could end its ODBC attribute early goes in braces, a '}' inside it doubled.
      {L"Data Source=(local)\\X}Y;Integrated Security=SSPI;",
       L"Driver={SQL Server};Server={(local)\\X}}Y};Trusted_Connection=yes;"},
      {L"Data Source=srv;User ID=u;Password=p=w{1}}", L"Driver={SQL Server};Server=srv;UID=u;PWD={p=w{1}}}}};"},
      {L"Data Source=srv;Initial Catalog={AHBS", L"Driver={SQL Server};Server=srv;Database={{AHBS};"},
      // Blanks inside a value stay as they are.
      {L"Data Source=srv;Initial Catalog=Velmora AHBS;Password=a b",
       L"Driver={SQL Server};Server=srv;Database=Velmora AHBS;PWD=a b;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(rules::OdbcConnectionString(c.text, sql_server), c.expected);
  }
}

TEST(ConnectionString, AnOdbcStringPassesThroughUnchanged) {
  for (const std::wstring text : {L"Driver={SQLite3};Database=/tmp/x.db;", L"driver=SQLite3;Database=/tmp/x.db",
                                  L"  DRIVER={ODBC Driver 17 for SQL Server};Server=127.0.0.1,1433;UID=sa;PWD=x;"}) {
    SCOPED_TRACE(Narrow(text));
    EXPECT_TRUE(rules::IsOdbcConnectionString(text));
    EXPECT_EQ(rules::OdbcConnectionString(text, {L"ODBC Driver 18 for SQL Server"}), text);
  }
  for (const std::wstring text : {L"Data Source=srv;Driver=x", L"Drivers=x;", L"Driver =x;", L""})
    EXPECT_FALSE(rules::IsOdbcConnectionString(text)) << Narrow(text);
}

// Only the server reaches the log, never a password.
TEST(ConnectionString, TheLogGetsTheServerAlone) {
  const struct {
    std::wstring text, server;
  } cases[] = {
      {kLocal, L"(local)\\SQLEXPRESS"},
      {L"Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1,1433;UID=sa;PWD=secret;", L"127.0.0.1,1433"},
      {L"Driver=SQLite3;Database=/tmp/x.db;Password=secret", L"(no server named)"},
      {L"", L"(no server named)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::ServerForLog(c.text), c.server) << Narrow(c.text);
}

}  // namespace

namespace {

// The instance a report names, as clients must name it (the default one has no instance part), and the
// session's strings for it.
TEST(ConnectionString, TheDefaultInstanceIsLocalAloneAndANamedOneKeepsItsName) {
  const struct {
    std::wstring instance;
    std::wstring server;
  } cases[] = {
      {L"MSSQLSERVER", L"(local)"},
      {L"mssqlserver", L"(local)"},
      {L"SQLEXPRESS", L"(local)\\SQLEXPRESS"},
      {L"VELMORA", L"(local)\\VELMORA"},
      // A name that only starts like the default one is a named instance.
      {L"MSSQLSERVER2", L"(local)\\MSSQLSERVER2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.instance));
    const std::optional<std::wstring> server = rules::LocalServerForInstance(c.instance);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(*server, c.server);
    const std::wstring connection = rules::IntegratedConnectionString(*server);
    EXPECT_EQ(connection, L"Data Source=" + c.server + L";Integrated Security=SSPI;");
    EXPECT_EQ(rules::OdbcConnectionString(connection, {L"SQL Server"}),
              L"Driver={SQL Server};Server=" + c.server + L";Trusted_Connection=yes;");
  }
}

}  // namespace
