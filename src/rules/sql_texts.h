#pragma once
// Every Transact-SQL text the database page sends. Values are never passed as parameters: each text is
// finished here, with literals made by the quoting rule and bracketed names escaped.
//
// Every literal that carries a path, a file name or a database name is a Unicode literal (N'…'), at
// every level of dynamic SQL: a plain '…' literal is converted to the server's code page, and under a
// collation without ı, ş or ğ a folder such as C:\Kurulum Dosyaları\Data would reach the server as
// another path.
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// A string literal: the value in single quotes, every single quote inside it doubled (a'b -> 'a''b').
std::wstring Quoted(std::wstring_view value);

// A bracketed identifier: the name in square brackets, every ']' inside it doubled, so no name can end
// the identifier early.
std::wstring Bracketed(std::wstring_view name);

// Attaching a data file and its log: "USE [master]" and one sp_attach_db call (name and paths as N'…').
std::vector<std::wstring> AttachLines(std::wstring_view name, std::wstring_view data_file,
                                      std::wstring_view log_file);

// Restoring the first backup set of a file, both files moved to the given paths; six lines.
std::vector<std::wstring> RestoreLines(std::wstring_view name, std::wstring_view backup_file,
                                       std::wstring_view logical_data, std::wstring_view logical_log,
                                       std::wstring_view data_path, std::wstring_view log_path);

// The application's login with eight server roles and its user in the database with nine database
// roles; 21 lines, line 11 switching to the database.
std::vector<std::wstring> LoginAndUserLines(std::wstring_view login, std::wstring_view password,
                                            std::wstring_view database);

// The primary-file check of a data file into the temporary table #smoPrimaryFileProp; four lines.
// The path sits in a literal (N'…') inside the literal (N'…') that fills @command, so it is quoted for
// both levels; @command is nvarchar(max), so no path is cut.
std::vector<std::wstring> PrimaryFileCheckLines(std::wstring_view path);
// The property table with both columns cast to text, so every ODBC driver hands them over as text
// (the old "SQL Server" driver cannot read sql_variant).
inline constexpr std::wstring_view kPrimaryFilePropertiesQuery =
    L"SELECT CAST(property AS nvarchar(4000)) AS property, CAST(value AS nvarchar(4000)) AS value "
    L"FROM #smoPrimaryFileProp";
// Sent after every check whatever its outcome: a check that failed may or may not have made the
// table, and a table left behind would make every later check of the session fail.
inline constexpr std::wstring_view kDropPrimaryFileProperties =
    L"IF OBJECT_ID(N'tempdb..#smoPrimaryFileProp') IS NOT NULL DROP TABLE #smoPrimaryFileProp";

// A backup's file list (one line; the path as N'…').
std::wstring FileListQuery(std::wstring_view backup_file);

// Whether the login that runs the setup may attach, restore and make logins: one row, one column,
// 1 (a member of sysadmin), 0 (not), NULL (no such role; read as "not").
inline constexpr std::wstring_view kIsSysadminQuery =
    L"SELECT CAST(ISNULL(IS_SRVROLEMEMBER(N'sysadmin'), 0) AS int) AS is_sysadmin";

// The files of the database of that name as the instance knows them, one row each: its file type
// ("ROWS", "LOG", ...) and its full path, both as text. No row: the instance has no database of that
// name. Reads only sys.master_files and sys.databases: it changes nothing.
std::wstring DatabaseFilesQuery(std::wstring_view name);

// The database-level DDL triggers of a database (sys.triggers with parent_class = 0, enabled or not), one
// row per trigger with its name in the column "name". Such a trigger fires on CREATE USER with the rights
// of whoever runs it (the setup's sysadmin account): the login step runs this first and creates nothing
// in a database that has any.
std::wstring DatabaseDdlTriggersQuery(std::wstring_view database);

// Whether the login exists on the instance and the database has a user for it: one row, the columns
// "login_exists" and "user_exists", each 1 or 0. Reads only; it changes nothing.
std::wstring LoginAndUserPresentQuery(std::wstring_view login, std::wstring_view database);

// The closing reset of the connection's current database.
inline constexpr std::wstring_view kUseMaster = L"USE [master]";

}  // namespace rules
