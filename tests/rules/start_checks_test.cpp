#include "rules/start_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(StartChecks, AProgramFolderOnTheNetworkIsToldFromALocalOne) {
  using rules::FolderPlace;
  const struct {
    std::wstring folder;
    bool drive_is_remote;  // what Windows says of the folder's drive letter
    FolderPlace place;
  } cases[] = {
      {L"C:\\Kurulum\\", false, FolderPlace::kLocal},
      {L"d:\\velmora kurulum\\", false, FolderPlace::kLocal},
      {L"\\\\?\\C:\\Kurulum\\", false, FolderPlace::kLocal},
      {L"\\\\.\\C:\\Kurulum\\", false, FolderPlace::kLocal},
      {L"N:\\kurulum\\", true, FolderPlace::kNetworkDrive},
      {L"\\\\?\\N:\\kurulum\\", true, FolderPlace::kNetworkDrive},
      {L"\\\\server\\kurulum\\", false, FolderPlace::kNetworkPath},
      {L"\\\\127.0.0.1\\kurulum\\setup\\", false, FolderPlace::kNetworkPath},
      {L"\\\\domain\\SYSVOL\\domain\\scripts\\", false, FolderPlace::kNetworkPath},
      {L"//server/kurulum/", false, FolderPlace::kNetworkPath},
      {L"\\\\?\\UNC\\server\\kurulum\\", false, FolderPlace::kNetworkPath},
      {L"\\\\?\\unc\\server\\kurulum\\", false, FolderPlace::kNetworkPath},
      {L"\\??\\UNC\\server\\kurulum\\", false, FolderPlace::kNetworkPath},
      {L"UNC\\127.0.0.1\\kurulum\\", false, FolderPlace::kNetworkPath},
      // A UNC path has no drive letter: what Windows says of "its drive" changes nothing.
      {L"\\\\server\\kurulum\\", true, FolderPlace::kNetworkPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.folder));
    EXPECT_EQ(rules::ProgramFolderPlace(c.folder, c.drive_is_remote), c.place);
  }
}

TEST(StartChecks, TheDriveRootIsAskedOnlyOfADriveLetter) {
  const struct {
    std::wstring path;
    std::wstring root;
  } cases[] = {
      {L"C:\\Kurulum\\", L"C:\\"},
      {L"n:\\a\\b", L"N:\\"},
      {L"\\\\?\\D:\\x", L"D:\\"},
      {L"\\\\server\\share\\", L""},
      {L"\\\\?\\UNC\\server\\share\\", L""},
      {L"kurulum\\", L""},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    EXPECT_EQ(rules::DriveRoot(c.path), c.root);
  }
}

}  // namespace
