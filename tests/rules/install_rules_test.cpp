#include "rules/install_rules.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kSeparators[] = {L'.', L','};

TEST(ReadFreeSpaceGb, ConvertsEachUnitAndAcceptsBothSeparators_Locale) {
  struct Case {
    const wchar_t* text;
    std::optional<double> gb;
  } cases[] = {
      {L"120,5 GB", 120.5},
      {L"120.5 GB", 120.5},
      {L"35,2GB", 35.2},
      {L"  7 GB ", 7.0},
      {L"1024 MB", 1.0},
      {L"850 MB", 850.0 / 1024},
      {L"1536,0 MB", 1.5},
      {L"1073741824 Byte", 1.0},
      {L"0 Byte", 0.0},
      {L"0,5 GB", 0.5},
      {L"", std::nullopt},
      {L"GB", std::nullopt},
      {L"12", std::nullopt},         // no unit: cannot be compared with 1 GB
      {L"12 gb", std::nullopt},      // unit words are written in this case only
      {L"12 TB", std::nullopt},
      {L"bilinmiyor", std::nullopt},
      {L"1.000,5 GB", std::nullopt},  // thousands separators are not a number
      {L"1,2,3 GB", std::nullopt},
      {L"12 GB MB", std::nullopt},
  };
  for (wchar_t separator : kSeparators) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "text #" << (&c - cases) << " separator " << static_cast<char>(separator));
      const auto gb = rules::ReadFreeSpaceGb(c.text, separator);
      ASSERT_EQ(gb.has_value(), c.gb.has_value());
      if (gb) EXPECT_NEAR(*gb, *c.gb, 1e-9);
    }
  }
}

TEST(ProposeDrive, PrefersTheFirstOtherDriveWithOneGigabyte_Locale) {
  using Rows = std::vector<rules::DiskRow>;
  struct Case {
    const char* what;
    Rows rows;
    std::optional<std::wstring> drive;
  } cases[] = {
      {"C and D with room", {{L"C", L"35,2 GB"}, {L"D", L"120,5 GB"}}, L"D"},
      {"first qualifying other drive", {{L"C", L"35,2 GB"}, {L"D", L"0,5 GB"}, {L"E", L"200 GB"}}, L"E"},
      {"order decides", {{L"C", L"35,2 GB"}, {L"D", L"200 GB"}, {L"E", L"0,5 GB"}}, L"D"},
      {"C alone", {{L"C", L"50 GB"}}, L"C"},
      {"850 MB is too little, C takes over", {{L"C", L"35,2 GB"}, {L"D", L"850 MB"}}, L"C"},
      {"850 MB and a full C", {{L"C", L"0,2 GB"}, {L"D", L"850 MB"}}, std::nullopt},
      {"exactly 1 GB qualifies", {{L"C", L"35,2 GB"}, {L"D", L"1 GB"}}, L"D"},
      {"1024 MB qualifies", {{L"C", L"35,2 GB"}, {L"D", L"1024 MB"}}, L"D"},
      {"an empty drive does not hide C", {{L"C", L"100 GB"}, {L"D", L"0 Byte"}}, L"C"},
      {"C with D on 0,5 GB", {{L"C", L"100 GB"}, {L"D", L"0,5 GB"}}, L"C"},
      {"nothing anywhere", {{L"C", L"0,5 GB"}, {L"D", L"0,5 GB"}}, std::nullopt},
      {"lower-case c is another drive", {{L"c", L"10 GB"}, {L"D", L"10 GB"}}, L"c"},
      {"C later in the report", {{L"D", L"0,1 GB"}, {L"C", L"10 GB"}}, L"C"},
      {"unnamed rows are skipped", {{L"", L"500 GB"}, {L"E", L"3 GB"}}, L"E"},
      {"unreadable text does not qualify", {{L"D", L"çok GB"}, {L"E", L"3.5 GB"}}, L"E"},
      {"unreadable C", {{L"C", L""}}, std::nullopt},
      {"no rows", {}, std::nullopt},
      {"point and comma alike", {{L"D", L"1.5 GB"}, {L"E", L"1,5 GB"}}, L"D"},
  };
  for (wchar_t separator : kSeparators) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", separator " << static_cast<char>(separator));
      EXPECT_EQ(rules::ProposeDrive(c.rows, separator), c.drive);
    }
  }
}

TEST(ComponentCommandLine, GivesEachComponentItsArguments) {
  const std::wstring target = L"D:\\VelmoraAHBS";
  struct Case {
    std::wstring_view name;
    bool main_new_user;
    const wchar_t* expected;
  } cases[] = {
      {rules::ComponentNames[0], false, L"\"Velmora\" \"D:\\VelmoraAHBS\""},
      {rules::ComponentNames[0], true, L"\"Velmora Data\" \"D:\\VelmoraAHBS\""},
      {rules::ComponentNames[1], true, L"\"Windows Installer\""},
      {rules::ComponentNames[2], false, L"\"Net Framework\""},
      {rules::ComponentNames[3], true, L"\"Sql Server 2019\" \"64\""},
      {rules::ComponentNames[4], false, L"\"Ark Signer\""},
      {rules::ComponentNames[5], false, L"\"Akis\""},
      {rules::ComponentNames[6], false, L"\"SQL Management\""},
      {rules::ComponentNames[7], true, L"\"Velmora Hasta Kabul\" \"D:\\VelmoraAHBS\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name.begin(), c.name.end()) << " " << c.main_new_user);
    const auto args = rules::ArgumentsForComponent(c.name, target, L"64");
    EXPECT_EQ(rules::ComponentCommandLine(std::wstring(c.name), args.folder, args.extra, c.main_new_user),
              c.expected);
  }
}

TEST(ComponentCommandLine, KeepsOddFoldersAndEmptyArguments) {
  EXPECT_EQ(rules::ComponentCommandLine(L"Velmora", L"E:\\100% Çalışma", L"", false),
            L"\"Velmora\" \"E:\\100%% Çalışma\"");
  EXPECT_EQ(rules::ComponentCommandLine(L"Velmora", L"", L"", true), L"\"Velmora Data\" \"\"");
  EXPECT_EQ(rules::ComponentCommandLine(L"Sql Server 2019", L"", L"", false), L"\"Sql Server 2019\" \"\"");
  EXPECT_EQ(rules::ComponentCommandLine(L"", L"D:\\x", L"64", true), L"");
}

TEST(ResponseText, EndsEveryLineWithCrLf) {
  struct Case {
    const wchar_t* raw;
    const wchar_t* text;
  } cases[] = {
      {L"", L""},
      {L"sonuc=OK", L"sonuc=OK\r\n"},
      {L"a\nb\rc\r\nd\r\n", L"a\r\nb\r\nc\r\nd\r\n"},
      {L"a\r\n\r\nb", L"a\r\n\r\nb\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::ResponseText(c.raw), c.text);
}

TEST(IsFailureResponse, WantsTheExactMarker) {
  EXPECT_TRUE(rules::IsFailureResponse(L"[Kurulum]\r\nsonuc=NO\r\nhata=1603\r\n"));
  EXPECT_TRUE(rules::IsFailureResponse(L"xsonuc=NOT"));
  EXPECT_FALSE(rules::IsFailureResponse(L"Sonuc=NO"));
  EXPECT_FALSE(rules::IsFailureResponse(L"sonuc=no"));
  EXPECT_FALSE(rules::IsFailureResponse(L"sonuc = NO"));
  EXPECT_FALSE(rules::IsFailureResponse(L""));
}

TEST(WaitingLine, IsRecognisedOnlyForItsComponent_Locale) {
  const std::wstring line = rules::WaitingLine(L"Sql Server 2019", 754);
  EXPECT_EQ(line, L"Sql Server 2019 kuruluyor... (12 dk 34 sn)");
  EXPECT_EQ(rules::WaitingLine(L"Akis", 59), L"Akis kuruluyor... (59 sn)");
  EXPECT_EQ(rules::WaitingLine(L"Akis", 120), L"Akis kuruluyor... (2 dk)");
  EXPECT_TRUE(rules::IsWaitingLine(line, L"Sql Server 2019"));
  EXPECT_FALSE(rules::IsWaitingLine(line, L"Sql Server"));
  EXPECT_FALSE(rules::IsWaitingLine(L"Sql Server 2019 Kurulum başlatıldı...", L"Sql Server 2019"));
}

}  // namespace
