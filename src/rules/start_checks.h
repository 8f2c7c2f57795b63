#pragma once
// What the program checks about itself before it starts anything: where it was started from, and
// whether an unattended run has the rights its installers need.
#include <string>

namespace rules {

// Where the program folder lies.
enum class FolderPlace {
  kLocal,         // a folder on this computer
  kNetworkPath,   // a UNC path: \\server\share\..., also written \\?\UNC\server\share\... or in the NT
                  // form \??\UNC\server\share\... (which Wine hands on as UNC\server\share\...)
  kNetworkDrive,  // a drive letter that Windows maps to a network share (GetDriveType: DRIVE_REMOTE)
};

// The place of a folder, given whether its drive letter is a network drive (the caller asks Windows).
// "\\?\C:\..." and "\\.\C:\..." are local paths written in the long form, not UNC paths.
FolderPlace ProgramFolderPlace(const std::wstring& folder, bool drive_is_remote);

// The drive root of a path that starts with a drive letter ("D:\" for "d:\x\y" or "\\?\D:\x"); empty
// for any other path.
std::wstring DriveRoot(const std::wstring& path);

// cmd refuses a UNC working folder and starts in the Windows folder, where tools.jar is not; a mapped
// drive is not seen by the SQL service nor by a run as another user. The program is refused there.
inline constexpr wchar_t kRemoteFolderText[] =
    L"Kurulum programını bilgisayardaki bir klasöre kopyalayıp oradan başlatın.";

// An unattended run that is not elevated would start installers that Windows refuses (error 740).
inline constexpr wchar_t kNotElevatedText[] =
    L"Otomatik kurulum yönetici yetkisiyle çalıştırılmalıdır: kurulum programını yönetici olarak (veya "
    L"dağıtım aracında yönetici/SYSTEM hesabıyla) başlatın.";

}  // namespace rules
