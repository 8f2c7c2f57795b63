#include "rules/report_rules.h"

#include <gtest/gtest.h>

TEST(ReportEntries, TreatmentsOfTheFields_Locale) {
  EXPECT_EQ(rules::WithDecimalPoints(L"4,8"), L"4.8");
  EXPECT_EQ(rules::WithDecimalPoints(L"1,8,0,291"), L"1.8.0.291");
  EXPECT_EQ(rules::WithDecimalPoints(L""), L"");

  struct Presence {
    const wchar_t* entry;
    std::optional<std::wstring> field;
  } presence[] = {{L"0", L"Yok"}, {L"1", L"Var"}, {L"Var", std::nullopt}, {L"Yok", std::nullopt},
                  {L"", std::nullopt}, {L"01", std::nullopt}, {L"2", std::nullopt}};
  for (const auto& p : presence) {
    SCOPED_TRACE(testing::Message() << "entry #" << (&p - presence));
    EXPECT_EQ(rules::PresenceText(p.entry), p.field);
  }

  EXPECT_TRUE(rules::IsBlank(L""));
  EXPECT_TRUE(rules::IsBlank(L" \t "));
  EXPECT_FALSE(rules::IsBlank(L" C "));
}

TEST(ReportSummary, MemoLinesSkipRowsWithoutAName_Locale) {
  rules::ReportTable disk{};
  disk[1] = {L"C", L"237,5 GB", L"35,2 GB"};
  disk[3] = {L"E", L"1,8 TB", L"900 GB"};  // row 2 empty: rows are not packed
  disk[10] = {L"Z", L"10 GB", L"1 GB"};
  EXPECT_EQ(rules::HardwareLines(L"Intel Core i5", L"8 GB", disk, L"1920x1080"),
            (std::vector<std::wstring>{L"CPU:Intel Core i5", L"RAM:8 GB", L"DISK(C):35,2 GB/237,5 GB",
                                       L"DISK(E):900 GB/1,8 TB", L"DISK(Z):1 GB/10 GB", L"Ekran Çöz.:1920x1080"}));

  rules::ReportTable sql{};
  sql[1] = {L"SQLEXPRESS", L"15.0.2000.5", L"SQL Server 2019"};
  sql[4] = {L"ESKI", L"10.50.1600.1", L"SQL Server 2008 R2"};
  EXPECT_EQ(rules::SoftwareLines({L"Windows 10 Pro", L"64", L"1.8", L"5.0", L"4.8", L"Var", L"Yok", &sql}),
            (std::vector<std::wstring>{L"İşl.Sis:Windows 10 Pro 64", L"Java:1.8", L"Win.Inst.:5.0", L"Net Fr.:4.8",
                                       L"Sql:SQL Server 2019 15.0.2000.5/SQLEXPRESS",
                                       L"Sql:SQL Server 2008 R2 10.50.1600.1/ESKI", L"ArkSigner:Var", L"Akis:Yok"}));

  // an empty report: the labels alone
  const rules::ReportTable none{};
  EXPECT_EQ(rules::HardwareLines(L"", L"", none, L""), (std::vector<std::wstring>{L"CPU:", L"RAM:", L"Ekran Çöz.:"}));
  EXPECT_EQ(rules::SoftwareLines({L"", L"", L"", L"", L"", L"", L"", &none}),
            (std::vector<std::wstring>{L"İşl.Sis: ", L"Java:", L"Win.Inst.:", L"Net Fr.:", L"ArkSigner:", L"Akis:"}));
}
