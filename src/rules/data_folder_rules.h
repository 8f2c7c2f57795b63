#pragma once
// The data step's files and the SQL Server service: which account the instance's service runs as, where
// a chosen data or backup file is copied so that the service can read it, and how a server message that
// the service could not reach a file is told.
//
// SQL Server opens the files of an attach or a restore as its service account, not as the person running
// the setup: that account cannot read a user's profile (Masaüstü, Belgeler, İndirilenler, OneDrive) nor see
// mapped drive letters. The data step therefore works only on files inside <install>\Data, a folder on
// which the service account has full control.
#include <optional>
#include <string>

namespace rules {

// The Windows service of an instance: "MSSQLSERVER" for the default instance (the name "MSSQLSERVER" in
// any case, or none), else "MSSQL$<instance>".
std::wstring SqlServiceName(const std::wstring& instance);

// The account to give the data folder to, as LookupAccountName takes it: the service's configured
// account (its "log on as" name) when there is one, else the virtual account "NT SERVICE\<service>".
// "LocalSystem" (how the service configuration names SYSTEM) is "NT AUTHORITY\SYSTEM", and a local
// account written ".\name" is "name".
std::wstring SqlServiceAccount(const std::wstring& instance, const std::wstring& configured_account);

// Whether path names an item directly inside folder or in a folder below it (compared without regard to
// case, "/" as "\", a trailing "\" of folder or none). The folder itself is not inside itself.
bool IsInsideFolder(const std::wstring& path, const std::wstring& folder);

// The n-th name tried for a copy of file_name when the name is taken by a file this run did not copy:
// n = 1 is the name itself, n = 2 "name-2.ext", n = 3 "name-3.ext"... (a name without extension gets the
// number at its end; a dot at the start, ".bak", is no extension).
std::wstring NumberedFileName(const std::wstring& file_name, int n);
// How many names are tried before the copy gives up.
inline constexpr int kMostCopyNames = 99;

// The reason a chosen file on a network share (a UNC path or a mapped network drive) is refused: the SQL
// service sees neither.
inline constexpr wchar_t kRemoteDataFileText[] =
    L"Seçilen dosya bir ağ konumunda (ağ paylaşımı ya da ağ sürücüsü): SQL Server hizmeti bu dosyaya erişemez. "
    L"Dosyayı bu bilgisayardaki bir klasöre kopyalayıp oradan seçin.";

// The cause key of a server that could not reach a file, and of a refused network file.
inline constexpr char kSqlFileAccessCause[] = "sql_file_access";
inline constexpr char kRemoteDataFileCause[] = "remote_data_file";

// Whether a server message says that the operating system refused the service a file or a folder:
// "operating system error 5" (access denied) or "... error 3" (path not found), as messages 3201, 5120,
// 5123, 5133 and 3634 put it, in English or Turkish ("işletim sistemi hatası 5"), in any case. Other
// operating system errors (2: no such file, 32: in use, ...) are not.
bool IsFileAccessMessage(const std::wstring& message);

// The user's text for such a message: "SQL Server bu dosyaya erişemiyor: <path>", with the first path the
// message quotes ('X' or "X", a drive or UNC path), else fallback_path. nullopt when the message is not
// one IsFileAccessMessage recognizes.
std::optional<std::wstring> FileAccessText(const std::wstring& message, const std::wstring& fallback_path);

}  // namespace rules
