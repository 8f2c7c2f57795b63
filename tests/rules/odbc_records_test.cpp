#include "rules/odbc_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(OdbcRecords, ARecordFailsItsOperationOutsideTheWarningClassOrAboveSeverityTen) {
  const struct {
    const wchar_t* sqlstate;
    int severity;  // -1: the driver does not tell it
    bool failure;
  } cases[] = {
      {L"01000", -1, false}, {L"01000", 0, false},  {L"01000", 10, false}, {L"01004", -1, false},
      {L"01S02", -1, false}, {L"01000", 11, true},  {L"01000", 16, true},  {L"42000", -1, true},
      {L"42000", 10, true},  {L"42S02", -1, true},  {L"23000", -1, true},  {L"08S01", -1, true},
      {L"HY000", -1, true},  {L"00000", 16, true},  {L"", -1, true},       {L"0", -1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules::IsFailureRecord(c.sqlstate, c.severity), c.failure)
        << Narrow(c.sqlstate) << " severity " << c.severity;
}

TEST(OdbcRecords, TheLinkIsLostOnlyForTheConnectionClassesThatSaySo) {
  for (const wchar_t* lost : {L"08S01", L"08003", L"08007"}) EXPECT_TRUE(rules::IsLinkFailure(lost)) << Narrow(lost);
  for (const wchar_t* kept : {L"08001", L"08004", L"28000", L"HY000", L"42000", L"08s01", L""})
    EXPECT_FALSE(rules::IsLinkFailure(kept)) << Narrow(kept);
}

TEST(OdbcRecords, MessagesLoseTheirComponentPrefixesAndClosingLineBreaks) {
  const struct {
    std::wstring raw, shown;
  } cases[] = {
      {L"[Microsoft][ODBC Driver 17 for SQL Server][SQL Server]Login failed for user 'sa'.",
       L"Login failed for user 'sa'."},
      {L"[unixODBC][FreeTDS][SQL Server]Unable to connect to data source\r\n", L"Unable to connect to data source"},
      {L"No prefix [kept] inside\n", L"No prefix [kept] inside"},
      {L"[only a prefix]", L""},
      {L"[not closed", L"[not closed"},
      {L"", L""},
      {L"[x]\r\nline one\r\nline two\r\n", L"\r\nline one\r\nline two"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::WithoutPrefixes(c.raw), c.shown) << Narrow(c.raw);
}

TEST(OdbcRecords, OnlyMicrosoftsSqlServerDriversAreAskedForSeverity) {
  for (const wchar_t* name : {L"msodbcsql17.dll", L"MSODBCSQL18.DLL", L"sqlncli11.dll", L"SQLSRV32.DLL"})
    EXPECT_TRUE(rules::DriverTellsSeverity(name)) << Narrow(name);
  for (const wchar_t* name : {L"libtdsodbc.so", L"sqlite3odbc.dll", L"odbc32.dll", L"my_msodbcsql.dll", L""})
    EXPECT_FALSE(rules::DriverTellsSeverity(name)) << Narrow(name);
}

}  // namespace
