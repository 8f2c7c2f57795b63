#include "rules/sql_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lines = std::vector<std::wstring>;

TEST(SqlTexts, QuotingAndBracketing_Locale) {
  const struct {
    std::wstring value, quoted, bracketed;
  } cases[] = {
      {L"", L"''", L"[]"},
      {L"AHBS", L"'AHBS'", L"[AHBS]"},
      {L"a'b", L"'a''b'", L"[a'b]"},
      {L"''", L"''''''", L"['']"},
      {L"x]y", L"'x]y'", L"[x]]y]"},
      {L"a]; DROP DATABASE [b", L"'a]; DROP DATABASE [b'", L"[a]]; DROP DATABASE [b]"},
      {L"Çalışma Ğüz", L"'Çalışma Ğüz'", L"[Çalışma Ğüz]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::Quoted(c.value), c.quoted);
    EXPECT_EQ(rules::Bracketed(c.value), c.bracketed);
  }
}

// Every statement text, as the server receives it.
TEST(SqlTexts, GoldenStatements_Locale) {
  const struct {
    const char* what;
    Lines actual, expected;
  } cases[] = {
      {"attach of new data (type 0)",
       rules::AttachLines(L"AHBS", L"D:\\VelmoraAHBS\\Data\\ahmb.mdf", L"D:\\VelmoraAHBS\\Data\\ahmb_log.ldf"),
       {L"USE [master]",
        L"EXEC sp_attach_db N'AHBS', N'D:\\VelmoraAHBS\\Data\\ahmb.mdf', N'D:\\VelmoraAHBS\\Data\\ahmb_log.ldf'"}},
      {"attach of a chosen file (type 1), quotes and brackets in name and paths",
       rules::AttachLines(L"O'Brien]x", L"C:\\D'ata\\x].mdf", L""),
       {L"USE [master]", L"EXEC sp_attach_db N'O''Brien]x', N'C:\\D''ata\\x].mdf', N''"}},
      {"attach from a folder with Turkish letters",
       rules::AttachLines(L"Çağrı", L"C:\\Kurulum Dosyaları\\Data\\ahmb.mdf",
                          L"C:\\Kurulum Dosyaları\\Data\\ahmb_log.ldf"),
       {L"USE [master]", L"EXEC sp_attach_db N'Çağrı', N'C:\\Kurulum Dosyaları\\Data\\ahmb.mdf', "
                         L"N'C:\\Kurulum Dosyaları\\Data\\ahmb_log.ldf'"}},
      {"restore",
       rules::RestoreLines(L"AHBS", L"C:\\Yedek\\ahmb.bak", L"ahmb", L"ahmb_log", L"D:\\V\\Data\\ahmb.mdf",
                           L"D:\\V\\Data\\ahmb_log.ldf"),
       {L"USE [master]", L"RESTORE DATABASE [AHBS]", L"FROM  DISK = N'C:\\Yedek\\ahmb.bak' WITH  FILE = 1, ",
        L"MOVE N'ahmb' TO N'D:\\V\\Data\\ahmb.mdf', ", L"MOVE N'ahmb_log' TO N'D:\\V\\Data\\ahmb_log.ldf', ",
        L"NOUNLOAD,  STATS = 10"}},
      {"restore with a closing bracket in the name and quotes everywhere else",
       rules::RestoreLines(L"A]B", L"C:\\Y'k\\a.bak", L"d'1", L"l'1", L"D:\\E'\\a.mdf", L"D:\\E'\\a_log.ldf"),
       {L"USE [master]", L"RESTORE DATABASE [A]]B]", L"FROM  DISK = N'C:\\Y''k\\a.bak' WITH  FILE = 1, ",
        L"MOVE N'd''1' TO N'D:\\E''\\a.mdf', ", L"MOVE N'l''1' TO N'D:\\E''\\a_log.ldf', ",
        L"NOUNLOAD,  STATS = 10"}},
      {"primary-file check",
       rules::PrimaryFileCheckLines(L"C:\\Data\\ahmb.mdf"),
       {L"create table #smoPrimaryFileProp(property sql_variant NULL, value sql_variant NULL)",
        L"declare @command nvarchar(max)",
        L"select @command = N'dbcc checkprimaryfile (N''C:\\Data\\ahmb.mdf'' , 2)'",
        L"insert #smoPrimaryFileProp exec (@command)"}},
      {"primary-file check of a path with a quote: four quotes stand for one",
       rules::PrimaryFileCheckLines(L"C:\\O'Neil\\a.mdf"),
       {L"create table #smoPrimaryFileProp(property sql_variant NULL, value sql_variant NULL)",
        L"declare @command nvarchar(max)",
        L"select @command = N'dbcc checkprimaryfile (N''C:\\O''''Neil\\a.mdf'' , 2)'",
        L"insert #smoPrimaryFileProp exec (@command)"}},
      {"primary-file check of a folder with Turkish letters: Unicode literals at both levels",
       rules::PrimaryFileCheckLines(L"C:\\Kurulum Dosyaları\\Şube Ğ\\a.mdf"),
       {L"create table #smoPrimaryFileProp(property sql_variant NULL, value sql_variant NULL)",
        L"declare @command nvarchar(max)",
        L"select @command = N'dbcc checkprimaryfile (N''C:\\Kurulum Dosyaları\\Şube Ğ\\a.mdf'' , 2)'",
        L"insert #smoPrimaryFileProp exec (@command)"}},
      {"drop of the property table, only when it is there",
       {std::wstring(rules::kDropPrimaryFileProperties)},
       {L"IF OBJECT_ID(N'tempdb..#smoPrimaryFileProp') IS NOT NULL DROP TABLE #smoPrimaryFileProp"}},
      {"restore from and into folders with Turkish letters",
       rules::RestoreLines(L"AHBS", L"C:\\Kurulum Dosyaları\\Yedek\\ahmb.bak", L"ahmb", L"ahmb_log",
                           L"C:\\Kurulum Dosyaları\\Data\\ahmb.mdf", L"C:\\Kurulum Dosyaları\\Data\\ahmb_log.ldf"),
       {L"USE [master]", L"RESTORE DATABASE [AHBS]",
        L"FROM  DISK = N'C:\\Kurulum Dosyaları\\Yedek\\ahmb.bak' WITH  FILE = 1, ",
        L"MOVE N'ahmb' TO N'C:\\Kurulum Dosyaları\\Data\\ahmb.mdf', ",
        L"MOVE N'ahmb_log' TO N'C:\\Kurulum Dosyaları\\Data\\ahmb_log.ldf', ", L"NOUNLOAD,  STATS = 10"}},
      {"backup file list",
       {rules::FileListQuery(L"C:\\Yedek\\ahmb.bak"), rules::FileListQuery(L"C:\\It's\\a.bak"),
        rules::FileListQuery(L"C:\\Kurulum Dosyaları\\ığş.bak")},
       {L"USE [master] RESTORE FILELISTONLY FROM DISK = N'C:\\Yedek\\ahmb.bak'",
        L"USE [master] RESTORE FILELISTONLY FROM DISK = N'C:\\It''s\\a.bak'",
        L"USE [master] RESTORE FILELISTONLY FROM DISK = N'C:\\Kurulum Dosyaları\\ığş.bak'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(SqlTexts, LoginAndUserBatch_Locale) {
  const Lines expected = {
      L"USE [master]",
      L"CREATE LOGIN [velmora] WITH PASSWORD=N'pw', DEFAULT_DATABASE=[master], DEFAULT_LANGUAGE=[us_english], "
      L"CHECK_EXPIRATION=OFF, CHECK_POLICY=OFF",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'sysadmin'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'securityadmin'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'serveradmin'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'setupadmin'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'processadmin'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'diskadmin'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'dbcreator'",
      L"EXEC sys.sp_addsrvrolemember @loginame = N'velmora', @rolename = N'bulkadmin'",
      L"USE [AHBS]",
      L"CREATE USER [velmora] FOR LOGIN [velmora] WITH DEFAULT_SCHEMA=[sa,dbo]",
      L"EXEC sp_addrolemember N'db_accessAdmin', N'velmora'",
      L"EXEC sp_addrolemember N'db_backupoperator', N'velmora'",
      L"EXEC sp_addrolemember N'db_datareader', N'velmora'",
      L"EXEC sp_addrolemember N'db_denydatareader', N'velmora'",
      L"EXEC sp_addrolemember N'db_denydatawriter', N'velmora'",
      L"EXEC sp_addrolemember N'db_owner', N'velmora'",
      L"EXEC sp_addrolemember N'db_securityadmin', N'velmora'",
      L"EXEC sp_addrolemember N'db_ddladmin', N'velmora'",
      L"EXEC sp_addrolemember N'db_datawriter', N'velmora'",
  };
  EXPECT_EQ(rules::LoginAndUserLines(L"velmora", L"pw", L"AHBS"), expected);
}

TEST(SqlTexts, LoginAndUserBatchEscapesEveryName_Locale) {
  const Lines lines = rules::LoginAndUserLines(L"ap'p]x", L"p'w]", L"D]b'; DROP DATABASE x --");
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[1],
            L"CREATE LOGIN [ap'p]]x] WITH PASSWORD=N'p''w]', DEFAULT_DATABASE=[master], "
            L"DEFAULT_LANGUAGE=[us_english], CHECK_EXPIRATION=OFF, CHECK_POLICY=OFF");
  EXPECT_EQ(lines[2], L"EXEC sys.sp_addsrvrolemember @loginame = N'ap''p]x', @rolename = N'sysadmin'");
  EXPECT_EQ(lines[10], L"USE [D]]b'; DROP DATABASE x --]");
  EXPECT_EQ(lines[11], L"CREATE USER [ap'p]]x] FOR LOGIN [ap'p]]x] WITH DEFAULT_SCHEMA=[sa,dbo]");
  EXPECT_EQ(lines[20], L"EXEC sp_addrolemember N'db_datawriter', N'ap''p]x'");
}

namespace {

// The string literals of a T-SQL text, each with whether an N comes right before it; the content of
// a literal is taken back to its value (doubled quotes made single).
struct Literal {
  bool unicode;
  std::wstring value;
};

std::vector<Literal> LiteralsOf(const std::wstring& text) {
  std::vector<Literal> literals;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'\'') continue;
    Literal literal{i > 0 && (text[i - 1] == L'N' || text[i - 1] == L'n'), L""};
    for (++i; i < text.size(); ++i) {
      if (text[i] == L'\'') {
        if (i + 1 < text.size() && text[i + 1] == L'\'') {
          literal.value.push_back(L'\'');
          ++i;
          continue;
        }
        break;
      }
      literal.value.push_back(text[i]);
    }
    literals.push_back(literal);
  }
  return literals;
}

}  // namespace

// Every literal of every statement is N'…', and so is every literal inside the dynamic SQL of the
// primary-file check, whatever quotes and Turkish letters the values hold.
TEST(SqlTexts, EveryLiteralIsUnicodeAtEveryLevel_Locale) {
  const std::wstring path = L"C:\\Kurulum Dosyaları\\O'Neil Şğı\\ahmb.mdf";
  std::vector<Lines> batches = {
      rules::AttachLines(L"Çağrı'DB", path, path),
      rules::RestoreLines(L"Çağrı", path, L"mantıksal'ad", L"günlük", path, path),
      rules::LoginAndUserLines(L"velmora", L"p'ş", L"Çağrı"),
      rules::PrimaryFileCheckLines(path),
      {rules::FileListQuery(path)},
      {std::wstring(rules::kDropPrimaryFileProperties)},
  };
  int literals = 0, inner_literals = 0;
  for (const Lines& batch : batches)
    for (const std::wstring& line : batch) {
      SCOPED_TRACE(testing::Message() << "line: " << testing::PrintToString(line));
      for (const Literal& literal : LiteralsOf(line)) {
        ++literals;
        EXPECT_TRUE(literal.unicode) << testing::PrintToString(literal.value);
        // Dynamic SQL: the literal's value is itself run as T-SQL.
        if (literal.value.find(L"dbcc") != std::wstring::npos) {
          const std::vector<Literal> inner = LiteralsOf(literal.value);
          ASSERT_EQ(inner.size(), 1u);
          EXPECT_TRUE(inner[0].unicode);
          EXPECT_EQ(inner[0].value, path);
          ++inner_literals;
        }
      }
    }
  EXPECT_GT(literals, 30);
  EXPECT_EQ(inner_literals, 1);
}

// The trigger check reads the named database's own catalog; a name cannot end the identifier early.
TEST(SqlTexts, DatabaseDdlTriggersQueryNamesTheDatabaseBracketed) {
  EXPECT_EQ(rules::DatabaseDdlTriggersQuery(L"AHBS"),
            L"SELECT CAST(name AS nvarchar(128)) AS name FROM [AHBS].sys.triggers WHERE parent_class = 0 ORDER BY name");
  EXPECT_EQ(rules::DatabaseDdlTriggersQuery(L"x].sys.objects; DROP TABLE t; --"),
            L"SELECT CAST(name AS nvarchar(128)) AS name FROM [x]].sys.objects; DROP TABLE t; --].sys.triggers "
            L"WHERE parent_class = 0 ORDER BY name");
}
