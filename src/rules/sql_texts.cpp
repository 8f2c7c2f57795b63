#include "rules/sql_texts.h"

#include <array>

namespace rules {

namespace {

std::wstring Doubled(std::wstring_view value, wchar_t c) {
  std::wstring out;
  out.reserve(value.size() + 2);
  for (wchar_t ch : value) {
    out.push_back(ch);
    if (ch == c) out.push_back(c);
  }
  return out;
}

constexpr std::array<std::wstring_view, 8> kServerRoles = {
    L"sysadmin", L"securityadmin", L"serveradmin", L"setupadmin",
    L"processadmin", L"diskadmin", L"dbcreator", L"bulkadmin"};

constexpr std::array<std::wstring_view, 9> kDatabaseRoles = {
    L"db_accessAdmin", L"db_backupoperator", L"db_datareader", L"db_denydatareader", L"db_denydatawriter",
    L"db_owner", L"db_securityadmin", L"db_ddladmin", L"db_datawriter"};

}  // namespace

std::wstring Quoted(std::wstring_view value) { return L"'" + Doubled(value, L'\'') + L"'"; }

std::wstring Bracketed(std::wstring_view name) { return L"[" + Doubled(name, L']') + L"]"; }

std::vector<std::wstring> AttachLines(std::wstring_view name, std::wstring_view data_file,
                                      std::wstring_view log_file) {
  return {std::wstring(kUseMaster),
          L"EXEC sp_attach_db N" + Quoted(name) + L", N" + Quoted(data_file) + L", N" + Quoted(log_file)};
}

std::vector<std::wstring> RestoreLines(std::wstring_view name, std::wstring_view backup_file,
                                       std::wstring_view logical_data, std::wstring_view logical_log,
                                       std::wstring_view data_path, std::wstring_view log_path) {
  // The blanks are part of the text: two after FROM, WITH and NOUNLOAD,; lines 3 to 5 end in ", ".
  return {std::wstring(kUseMaster),
          L"RESTORE DATABASE " + Bracketed(name),
          L"FROM  DISK = N" + Quoted(backup_file) + L" WITH  FILE = 1, ",
          L"MOVE N" + Quoted(logical_data) + L" TO N" + Quoted(data_path) + L", ",
          L"MOVE N" + Quoted(logical_log) + L" TO N" + Quoted(log_path) + L", ",
          L"NOUNLOAD,  STATS = 10"};
}

std::vector<std::wstring> LoginAndUserLines(std::wstring_view login, std::wstring_view password,
                                            std::wstring_view database) {
  std::vector<std::wstring> lines;
  lines.reserve(21);
  lines.emplace_back(kUseMaster);
  lines.push_back(L"CREATE LOGIN " + Bracketed(login) + L" WITH PASSWORD=N" + Quoted(password) +
                  L", DEFAULT_DATABASE=[master], DEFAULT_LANGUAGE=[us_english], CHECK_EXPIRATION=OFF, "
                  L"CHECK_POLICY=OFF");
  // "@loginame" (one n) is the procedure's own parameter name.
  for (std::wstring_view role : kServerRoles)
    lines.push_back(L"EXEC sys.sp_addsrvrolemember @loginame = N" + Quoted(login) + L", @rolename = N" +
                    Quoted(role));
  lines.push_back(L"USE " + Bracketed(database));
  // [sa,dbo] is one schema name that contains a comma.
  lines.push_back(L"CREATE USER " + Bracketed(login) + L" FOR LOGIN " + Bracketed(login) +
                  L" WITH DEFAULT_SCHEMA=[sa,dbo]");
  for (std::wstring_view role : kDatabaseRoles)
    lines.push_back(L"EXEC sp_addrolemember N'" + std::wstring(role) + L"', N" + Quoted(login));
  return lines;
}

std::vector<std::wstring> PrimaryFileCheckLines(std::wstring_view path) {
  // The path is quoted for the inner literal N'…' and then again for the outer literal N'…' that holds
  // the command, so each quote in it is written four times and it can change nothing but the path.
  const std::wstring inner = Doubled(Doubled(path, L'\''), L'\'');
  return {L"create table #smoPrimaryFileProp(property sql_variant NULL, value sql_variant NULL)",
          L"declare @command nvarchar(max)",
          L"select @command = N'dbcc checkprimaryfile (N''" + inner + L"'' , 2)'",
          L"insert #smoPrimaryFileProp exec (@command)"};
}

std::wstring FileListQuery(std::wstring_view backup_file) {
  return L"USE [master] RESTORE FILELISTONLY FROM DISK = N" + Quoted(backup_file);
}

std::wstring DatabaseFilesQuery(std::wstring_view name) {
  return L"SELECT CAST(mf.type_desc AS nvarchar(60)) AS type_desc, CAST(mf.physical_name AS nvarchar(260)) AS "
         L"physical_name FROM sys.master_files AS mf JOIN sys.databases AS d ON d.database_id = mf.database_id "
         L"WHERE d.name = N" +
         Quoted(name) + L" ORDER BY mf.file_id";
}

std::wstring DatabaseDdlTriggersQuery(std::wstring_view database) {
  return L"SELECT CAST(name AS nvarchar(128)) AS name FROM " + Bracketed(database) +
         L".sys.triggers WHERE parent_class = 0 ORDER BY name";
}

std::wstring LoginAndUserPresentQuery(std::wstring_view login, std::wstring_view database) {
  return L"SELECT CAST(CASE WHEN SUSER_ID(N" + Quoted(login) + L") IS NULL THEN 0 ELSE 1 END AS int) AS login_exists, "
         L"CAST(CASE WHEN EXISTS (SELECT 1 FROM " + Bracketed(database) +
         L".sys.database_principals AS p JOIN sys.server_principals AS s ON s.sid = p.sid WHERE s.name = N" +
         Quoted(login) + L") THEN 1 ELSE 0 END AS int) AS user_exists";
}

}  // namespace rules
