#include "rules/preflight_rules.h"

#include <gtest/gtest.h>

#include "rules/sql_texts.h"

TEST(PreflightRules, PendingRestartNamesEverySign) {
  EXPECT_EQ(rules::PendingRestartReason({}), L"");
  const std::wstring all = rules::PendingRestartReason({true, true, true});
  for (const wchar_t* part : {L"PendingFileRenameOperations", L"RebootPending", L"RebootRequired"})
    EXPECT_NE(all.find(part), std::wstring::npos);
  const std::wstring one = rules::PendingRestartReason({false, false, true});
  EXPECT_EQ(one.find(L"PendingFileRenameOperations"), std::wstring::npos);
  EXPECT_NE(one.find(L"RebootRequired"), std::wstring::npos);
}

TEST(PreflightRules, WindowsVersionForSqlServer2019Express) {
  using Fit = rules::SqlServer2019Fit;
  const struct {
    rules::WindowsVersionFacts facts;
    Fit fit;
    const wchar_t* text;
  } cases[] = {
      {{10, 0, 19045, false, true}, Fit::kSupported, L"Windows 10 (10.0.19045, 64 bit)"},
      {{10, 0, 22631, false, true}, Fit::kSupported, L"Windows 11 (10.0.22631, 64 bit)"},
      {{10, 0, 14393, true, true}, Fit::kSupported, L"Windows Server 2016 (10.0.14393, 64 bit)"},
      {{10, 0, 19045, false, false}, Fit::kRefused, L"Windows 10 (10.0.19045, 32 bit)"},
      {{6, 3, 9600, false, true}, Fit::kUnsupported, L"Windows 8.1 (6.3.9600, 64 bit)"},
      {{6, 3, 9600, true, true}, Fit::kUnsupported, L"Windows Server 2012 R2 (6.3.9600, 64 bit)"},
      {{6, 2, 9200, false, true}, Fit::kRefused, L"Windows 8 (6.2.9200, 64 bit)"},
      {{6, 1, 7601, false, true}, Fit::kRefused, L"Windows 7 (6.1.7601, 64 bit)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::SqlServer2019ExpressFit(c.facts), c.fit) << c.facts.major << "." << c.facts.minor;
    EXPECT_EQ(rules::WindowsVersionText(c.facts), c.text);
  }
}

TEST(PreflightRules, WhatOpensAJarFile) {
  const struct {
    const wchar_t* command;
    const wchar_t* program;
    bool java;
  } cases[] = {
      {L"\"C:\\Program Files\\Java\\jre1.8.0_391\\bin\\javaw.exe\" -jar \"%1\" %*",
       L"C:\\Program Files\\Java\\jre1.8.0_391\\bin\\javaw.exe", true},
      {L"C:\\Java\\bin\\JAVA.EXE -jar \"%1\"", L"C:\\Java\\bin\\JAVA.EXE", true},
      {L"C:\\Program Files\\Java\\bin\\javaw.exe -jar \"%1\"", L"C:\\Program Files\\Java\\bin\\javaw.exe", true},
      {L"\"C:\\Program Files\\7-Zip\\7zFM.exe\" \"%1\"", L"C:\\Program Files\\7-Zip\\7zFM.exe", false},
      {L"\"C:\\Program Files\\WinRAR\\WinRAR.exe\" \"%1\"", L"C:\\Program Files\\WinRAR\\WinRAR.exe", false},
      {L"\"C:\\evil\\javaw.exe.bat\" \"%1\"", L"C:\\evil\\javaw.exe.bat", false},
      {L"  ", L"", false},
  };
  for (const auto& c : cases) {
    const rules::JarOpening opening = rules::JudgeJarCommand(c.command);
    EXPECT_EQ(opening.program, c.program);
    EXPECT_EQ(opening.java, c.java) << opening.program.size();
    EXPECT_EQ(opening.reason.empty(), c.java);
  }
}

TEST(PreflightRules, DatabaseStateFromItsFiles) {
  using State = rules::DatabaseState;
  const std::wstring data = L"D:\\VelmoraAHBS\\Data\\ahmb.mdf", log = L"D:\\VelmoraAHBS\\Data\\ahmb_log.ldf";
  const struct {
    std::vector<std::wstring> files;
    State state;
  } cases[] = {
      {{}, State::kAbsent},
      {{L"d:\\velmoraahbs\\data\\AHMB.MDF", L"D:/VelmoraAHBS/Data/ahmb_log.ldf"}, State::kAttachedFromTarget},
      {{L"D:\\VelmoraAHBS\\Data\\ahmb.mdf"}, State::kAttachedFromTarget},
      {{L"D:\\VelmoraAHBS\\Data\\ahmb.mdf", L"C:\\SQL\\ahmb_log.ldf"}, State::kAttachedFromOther},
      {{L"C:\\Program Files\\Microsoft SQL Server\\MSSQL15\\DATA\\AHBS.mdf"}, State::kAttachedFromOther},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::ClassifyDatabaseFiles(c.files, data, log), c.state);
  EXPECT_EQ(rules::DatabaseFilesQuery(L"O'Brien]"),
            L"SELECT CAST(mf.type_desc AS nvarchar(60)) AS type_desc, CAST(mf.physical_name AS nvarchar(260)) AS "
            L"physical_name FROM sys.master_files AS mf JOIN sys.databases AS d ON d.database_id = mf.database_id "
            L"WHERE d.name = N'O''Brien]' ORDER BY mf.file_id");
}
