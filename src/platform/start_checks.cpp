#include "platform/start_checks.h"

#include <windows.h>

#include <shlwapi.h>

#include "platform/safe_folder.h"

namespace platform {
namespace {

RemoteDriveReader g_remote_drive_reader = nullptr;

bool WindowsSaysRemote(const std::wstring& root) { return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE; }

}  // namespace

void SetRemoteDriveReader(RemoteDriveReader reader) { g_remote_drive_reader = reader; }

rules::FolderPlace FolderPlaceOf(const std::wstring& folder) {
  if (PathIsUNCW(folder.c_str())) return rules::FolderPlace::kNetworkPath;  // \\server\share and \\?\UNC\...
  const std::wstring root = rules::DriveRoot(folder);
  const bool remote = !root.empty() && (g_remote_drive_reader ? g_remote_drive_reader : &WindowsSaysRemote)(root);
  return rules::ProgramFolderPlace(folder, remote);
}


std::wstring StartRefusal(const std::wstring& program_folder, bool unattended, std::wstring* log_reason) {
  switch (FolderPlaceOf(program_folder)) {
    case rules::FolderPlace::kNetworkPath:
      *log_reason = L"the program folder is a network path, where cmd cannot run the companion tool: " + program_folder;
      return rules::kRemoteFolderText;
    case rules::FolderPlace::kNetworkDrive:
      *log_reason = L"the program folder is on a network drive (" + rules::DriveRoot(program_folder) +
                    L"), which the SQL service and other accounts do not see: " + program_folder;
      return rules::kRemoteFolderText;
    case rules::FolderPlace::kLocal:
      break;
  }
  // Administrators an enabled group of the token, not only "for deny" as in a user's token under UAC
  // before elevation (platform/safe_folder.h).
  if (unattended && !RunsElevated()) {
    *log_reason = L"an unattended run without an administrator's rights: the installers it starts would be refused "
                  L"(error 740)";
    return rules::kNotElevatedText;
  }
  log_reason->clear();
  return L"";
}

}  // namespace platform
