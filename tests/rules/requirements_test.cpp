#include "rules/requirements.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

rules::ReportTable SqlRows(std::initializer_list<const wchar_t*> versions) {
  rules::ReportTable table{};
  size_t n = 0;
  for (const wchar_t* version : versions) {
    ++n;
    table[n] = {L"INSTANCE" + std::to_wstring(n), version, L"SQL Server"};
  }
  return table;
}

}  // namespace

// A version field is cut to three characters and read in the user's locale; the field is left as the check
// read it, and an unreadable text gives no number.
TEST(ReadVersionField, CutsAndReadsInBothLocales_Locale) {
  struct Case {
    const wchar_t* field;
    wchar_t separator;
    const wchar_t* left;
    std::optional<double> number;
  } cases[] = {
      {L"4.5.2", L'.', L"4.5", 4.5},          {L"4.5.2", L',', L"4,5", 4.5},
      {L"4.0", L'.', L"4.0", 4.0},            {L"4.0", L',', L"4,0", 4.0},
      {L"3.1.4000.2435", L'.', L"3.1", 3.1},  {L"3.1.4000.2435", L',', L"3,1", 3.1},
      {L"5", L'.', L"5", std::nullopt},       {L"5", L',', L"5", std::nullopt},
      {L"45", L'.', L"45", std::nullopt},     {L"", L',', L"", std::nullopt},
      // a Windows Installer entry keeps the tool's ',': readable only where ',' is the separator
      {L"5,0", L',', L"5,0", 5.0},            {L"5,0", L'.', L"5,0", std::nullopt},
      {L"1a.0", L'.', L"1a,", std::nullopt},  {L"1a.0", L',', L"1a,", std::nullopt},
      {L"x.y", L'.', L"x,y", std::nullopt},   {L"x.y", L',', L"x,y", std::nullopt},
      // a negative first reading is tried again with ','
      {L"-1.5", L',', L"-1,", -1.0},          {L"-1.5", L'.', L"-1,", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    const rules::VersionReading reading = rules::ReadVersionField(c.field, c.separator);
    EXPECT_EQ(reading.field, c.left);
    EXPECT_EQ(reading.number, c.number);
  }
}

TEST(SqlMajorVersion, ReadsTheFirstTwoCharacters_Locale) {
  struct Case {
    const wchar_t* version;
    std::optional<long long> major;
  } cases[] = {
      {L"15.0.2000.5", 15}, {L"11.0.2100.60", 11}, {L"9.00.1399", 9}, {L"12.0.2000.8", 12},
      {L"15", std::nullopt}, {L"", std::nullopt}, {L"1a.0", std::nullopt}, {L"x.y", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case #" << (&c - cases));
    EXPECT_EQ(rules::SqlMajorVersion(c.version), c.major);
  }
}

// The whole evaluation, in a '.' locale and a ',' locale. A tick means "install".
TEST(EvaluateRequirements, TicksWhatIsMissingOrTooOld_Locale) {
  struct Case {
    const wchar_t* netfr;
    const wchar_t* wins;
    rules::ReportTable sql;
    const wchar_t* arksigner;
    const wchar_t* akis;
    bool net_framework, windows_installer, sql_server, ark_signer, akis_tick;
  } cases[] = {
      // a current machine: nothing to install
      {L"4.8", L"5.0", SqlRows({L"15.0.2000.5"}), L"Var", L"Var", false, false, false, false, false},
      {L"4.5.2", L"3.1.4000.2435", SqlRows({L"12.0.2000.8"}), L"Var", L"Var", false, false, false, false, false},
      // too old
      {L"4.0", L"2.0", SqlRows({L"11.0.2100.60"}), L"Yok", L"Yok", true, true, true, true, true},
      {L"4.0", L"2.0", SqlRows({L"9.00.1399"}), L"", L"", true, true, true, true, true},
      // two instances, an old one and a current one
      {L"4.8", L"5.0", SqlRows({L"10.50.1600.1", L"15.0.2000.5"}), L"Var", L"Yok", false, false, false, false, true},
      // texts too short to examine
      {L"4", L"5", SqlRows({L"15"}), L"Yok", L"Var", true, true, true, true, false},
      // an empty report
      {L"", L"", SqlRows({}), L"", L"", true, true, true, true, true},
      // unreadable texts count as "not present"; the rest is still evaluated
      {L"x.y", L"1a.0", SqlRows({L"1a.0", L"15.0.2000.5"}), L"Var", L"Var", true, true, false, false, false},
      {L"4.8", L"x.y", SqlRows({L"x.y"}), L"Yok", L"Var", false, true, true, true, false},
  };
  for (const wchar_t separator : {L'.', L','}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "case #" << (&c - cases) << " separator " << static_cast<char>(separator));
      const rules::RequirementTicks ticks =
          rules::EvaluateRequirements({c.netfr, c.wins, c.arksigner, c.akis, &c.sql}, separator);
      EXPECT_EQ(ticks.net_framework, c.net_framework);
      EXPECT_EQ(ticks.windows_installer, c.windows_installer);
      EXPECT_EQ(ticks.sql_server, c.sql_server);
      EXPECT_EQ(ticks.ark_signer, c.ark_signer);
      EXPECT_EQ(ticks.akis, c.akis_tick);
    }
  }
}

TEST(EvaluateRequirements, LeavesTheVersionFieldsAsReadInTheLocale_Locale) {
  const rules::ReportTable none{};
  const auto point = rules::EvaluateRequirements({L"4.5.2", L"3.1.4000.2435", L"", L"", &none}, L'.');
  EXPECT_EQ(point.netfr, L"4.5");
  EXPECT_EQ(point.wins, L"3.1");
  const auto comma = rules::EvaluateRequirements({L"4.5.2", L"3.1.4000.2435", L"", L"", &none}, L',');
  EXPECT_EQ(comma.netfr, L"4,5");
  EXPECT_EQ(comma.wins, L"3,1");
  // only the Windows Installer entry keeps a ',' from the tool
  const auto kept = rules::EvaluateRequirements({L"4", L"5,0", L"", L"", &none}, L',');
  EXPECT_EQ(kept.wins, L"5,0");
  EXPECT_FALSE(kept.windows_installer);
}
