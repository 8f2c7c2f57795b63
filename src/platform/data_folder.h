#pragma once
// The folder the SQL Server service reads the data step's files from: <install>\Data, made when it is
// missing, with full control for the instance's service account (SQL Server opens attached and restored
// files as that account, which cannot read a user's profile nor see mapped drives), and the copies of the
// files a user chose elsewhere.
#include <string>
#include <vector>

namespace platform {

// The account the service runs as, as its configuration names it (QueryServiceConfigW's
// lpServiceStartName: "NT Service\MSSQL$SQLEXPRESS", "LocalSystem", "KLINIK\sqlsvc"); empty when the
// service is not there or its configuration cannot be read.
std::wstring ConfiguredServiceAccount(const std::wstring& service_name);
// Tests: the configured account comes from this function instead of the service manager (Wine has no
// SQL Server service, nor its virtual account); nullptr: Windows again.
using ServiceAccountReader = std::wstring (*)(const std::wstring& service_name);
void SetServiceAccountReaderForTests(ServiceAccountReader reader);

// What PrepareDataFolder did.
struct DataFolderReady {
  std::wstring folder;   // without a trailing backslash
  bool created = false;  // it was missing and was made
  std::wstring account;  // the service account, as it was looked up (rules::SqlServiceAccount)
  bool granted = false;  // the account has full control on it now
};

// Before the data step reads or uses a file: the data folder (normally <install>\Data) is made when it is
// missing, inside the install folder (made for administrators by PrepareInstallFolder when that is
// missing too), so that it takes the install folder's protected access list; then the instance's
// service account (rules::SqlServiceAccount of the service's configured account) is given full control on
// this folder alone, handed down to its files and folders. Nothing above the folder changes.
//   - The folder, or a folder on its path, that is a link or mount point: a kRefused velmora::Failure, cause
//     "data_folder_link": "<folder>" veri klasörü olarak kullanılamaz: "<part>" bir bağlantı ya da bağlama
//     noktası (junction ya da sembolik bağ).
//   - A folder that cannot be made: a kFailed velmora::Failure naming it.
//   - An account that Windows does not know, or an access list that cannot be changed: logged (source
//     "database"), granted = false, the folder kept as it is; the server then tells what it cannot reach.
DataFolderReady PrepareDataFolder(const std::wstring& data_folder, const std::wstring& instance);

// The accounts with full control on a file or folder by its access list (allow entries that apply to the
// item itself): "DOMAIN\name" where Windows knows the account ("BUILTIN\Administrators",
// "NT AUTHORITY\SYSTEM"), else its SID text. Read through ReadAccessOfPath.
std::vector<std::wstring> FullControlAccounts(const std::wstring& path);

// The file the SQL service is to read in place of source: source itself when it lies inside the data
// folder already, else a copy of it made there now (the log names both paths, source "database").
//   - A source on a network share (a UNC path, or a drive that Windows maps to a share: DRIVE_REMOTE,
//     through platform::FolderPlaceOf and its test reader) is refused: a kRefused velmora::Failure with
//     rules::kRemoteDataFileText, cause rules::kRemoteDataFileCause; nothing is copied.
//   - The copy keeps the file's name. When that name is taken in the data folder, a file this process
//     copied there is overwritten; any other file (a database attached from it, a user's file) is kept and
//     the copy takes the next free name "name-2.ext", "name-3.ext"... (rules::NumberedFileName).
//   - Asked again for a source this process copied, unchanged since (size and last write time) and whose
//     copy is still there, the copy is given back without copying again.
//   - A source that is missing or cannot be copied: a kFailed velmora::Failure naming both paths.
// Long for a large backup: callers on the window's thread run it through app::RunAside.
std::wstring CopyIntoDataFolder(const std::wstring& source, const std::wstring& data_folder);

}  // namespace platform
