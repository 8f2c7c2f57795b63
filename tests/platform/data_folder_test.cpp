// The folder the SQL service reads the data step's files from: made, given to the service's account (read
// back from the access list Windows keeps), and the copies of chosen files, with what is refused.
#include "platform/data_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/start_checks.h"
#include "rules/data_folder_rules.h"
#include "support/wizard_support.h"

namespace {

std::wstring g_asked_service;
// Wine has no SQL Server service and no "NT SERVICE\..." accounts: the service is said to run as an
// account Wine knows, which a protected folder gives read access only.
std::wstring RunsAsUsers(const std::wstring& service) {
  g_asked_service = service;
  return L"Users";
}
std::wstring RunsAsUnknown(const std::wstring& service) {
  g_asked_service = service;
  return L"KLINIK\\yok-boyle-hesap";
}
bool SaysRemote(const std::wstring& root) { return root == L"N:\\"; }

bool HasAccount(const std::vector<std::wstring>& names, const std::wstring& account) {
  for (const std::wstring& name : names)
    if (name == account || (name.size() > account.size() && name.compare(name.size() - account.size() - 1,
                                                                         std::wstring::npos, L"\\" + account) == 0))
      return true;
  return false;
}

std::string Names(const std::vector<std::wstring>& names) {
  std::wstring text;
  for (const std::wstring& name : names) text += name + L"; ";
  return app::WideToUtf8(text);
}

class DataFolder : public testing::Test {
 protected:
  void SetUp() override {
    scratch = FreshTestFolder();
    install = scratch + L"Velmora Kurulum";
    data = install + L"\\Data";
  }
  void TearDown() override {
    platform::SetServiceAccountReaderForTests(nullptr);
    platform::SetRemoteDriveReader(nullptr);
  }
  // A file in a user's profile folder, outside the install folder.
  std::wstring ProfileFile(const std::wstring& name, const std::string& bytes) {
    const std::wstring desktop = scratch + L"Kullanıcılar\\ayşe\\Masaüstü\\";
    CreateDirectoryW((scratch + L"Kullanıcılar").c_str(), nullptr);
    CreateDirectoryW((scratch + L"Kullanıcılar\\ayşe").c_str(), nullptr);
    CreateDirectoryW(desktop.c_str(), nullptr);
    WriteUtf8File(desktop + name, bytes);
    return desktop + name;
  }
  std::wstring scratch, install, data;
};

TEST_F(DataFolder, IsMadeWhenMissingAndGivesTheServiceAccountFullControl) {
  platform::SetServiceAccountReaderForTests(&RunsAsUsers);
  ASSERT_FALSE(platform::DirectoryExists(install));
  const platform::DataFolderReady ready = platform::PrepareDataFolder(data + L"\\", L"SQLEXPRESS");
  EXPECT_EQ(g_asked_service, L"MSSQL$SQLEXPRESS");
  EXPECT_TRUE(platform::DirectoryExists(data));
  EXPECT_TRUE(ready.created);
  EXPECT_EQ(ready.folder, data);
  EXPECT_EQ(ready.account, L"Users");
  ASSERT_TRUE(ready.granted);
  // Wine 8 keeps no access list (it answers with one of its own making from the Unix mode): the protected
  // list the install folder was made with does not come back there, and neither can the grant.
  const std::wstring install_list = platform::ReadAccessOfPath(install).access_text;
  if (install_list.find(L";;;BA)") == std::wstring::npos)
    GTEST_SKIP() << "this Wine does not keep access lists: " << app::WideToUtf8(install_list);
  const std::vector<std::wstring> full = platform::FullControlAccounts(data);
  EXPECT_TRUE(HasAccount(full, L"Users")) << Names(full);
  // This folder only: the install folder above keeps its list, where users may only read.
  EXPECT_FALSE(HasAccount(platform::FullControlAccounts(install), L"Users"))
      << Names(platform::FullControlAccounts(install));

  // Again on the folder that is there now: nothing made, the grant stays.
  const platform::DataFolderReady again = platform::PrepareDataFolder(data, L"MSSQLSERVER");
  EXPECT_EQ(g_asked_service, L"MSSQLSERVER");
  EXPECT_FALSE(again.created);
  EXPECT_TRUE(HasAccount(platform::FullControlAccounts(data), L"Users"));
}

TEST_F(DataFolder, AnAccountWindowsDoesNotKnowLeavesTheFolderAsItIs) {
  platform::SetServiceAccountReaderForTests(&RunsAsUnknown);
  const platform::DataFolderReady ready = platform::PrepareDataFolder(data, L"VELMORA");
  EXPECT_EQ(g_asked_service, L"MSSQL$VELMORA");
  EXPECT_TRUE(platform::DirectoryExists(data));
  EXPECT_EQ(ready.account, L"KLINIK\\yok-boyle-hesap");
  EXPECT_FALSE(ready.granted);
  EXPECT_FALSE(HasAccount(platform::FullControlAccounts(data), L"Users"));
}

TEST_F(DataFolder, AChosenFileIsCopiedInAndATakenNameIsNeverOverwrittenUnlessThisRunCopiedIt) {
  platform::SetServiceAccountReaderForTests(&RunsAsUsers);
  platform::PrepareDataFolder(data, L"SQLEXPRESS");
  // A file of the same name that this run did not copy (a database attached from it, say) is kept.
  WriteUtf8File(data + L"\\ahmb.bak", "attached");
  const std::wstring source = ProfileFile(L"ahmb.bak", "yedek 1");
  const std::wstring copy = platform::CopyIntoDataFolder(source, data);
  EXPECT_EQ(copy, data + L"\\ahmb-2.bak");
  EXPECT_EQ(ReadBinaryFile(copy), "yedek 1");
  EXPECT_EQ(ReadBinaryFile(data + L"\\ahmb.bak"), "attached");
  EXPECT_EQ(ReadBinaryFile(source), "yedek 1");

  // The same file asked for again, unchanged: its copy, not a third file.
  EXPECT_EQ(platform::CopyIntoDataFolder(source, data), copy);
  EXPECT_FALSE(platform::FileExists(data + L"\\ahmb-3.bak"));

  // The file changed since: this run's own copy is overwritten.
  WriteUtf8File(source, "yedek 2, daha uzun");
  EXPECT_EQ(platform::CopyIntoDataFolder(source, data), copy);
  EXPECT_EQ(ReadBinaryFile(copy), "yedek 2, daha uzun");
  EXPECT_EQ(ReadBinaryFile(data + L"\\ahmb.bak"), "attached");

  // A file inside the data folder is used where it is.
  EXPECT_EQ(platform::CopyIntoDataFolder(data + L"\\ahmb.bak", data), data + L"\\ahmb.bak");

  // A missing file: the failure names it.
  try {
    platform::CopyIntoDataFolder(scratch + L"yok.bak", data);
    ADD_FAILURE() << "copied";
  } catch (const velmora::Failure& e) {
    EXPECT_EQ(e.UserText(), L"\"" + scratch + L"yok.bak\" dosyası bulunamadı");
  }
}

// The SQL service sees no mapped drive and no share: such a file is refused, and nothing is copied.
TEST_F(DataFolder, AFileOnANetworkShareOrAMappedDriveIsRefused) {
  platform::SetRemoteDriveReader(&SaysRemote);
  platform::SetServiceAccountReaderForTests(&RunsAsUsers);
  platform::PrepareDataFolder(data, L"SQLEXPRESS");
  for (const std::wstring source : {L"\\\\127.0.0.1\\kurulum\\ahmb.bak", L"\\\\?\\UNC\\127.0.0.1\\kurulum\\ahmb.bak",
                                    L"N:\\Yedekler\\ahmb.bak", L"n:/Yedekler/ahmb.bak"}) {
    SCOPED_TRACE(app::WideToUtf8(source));
    try {
      platform::CopyIntoDataFolder(source, data);
      ADD_FAILURE() << "taken";
    } catch (const velmora::Failure& e) {
      EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
      EXPECT_EQ(e.Cause(), rules::kRemoteDataFileCause);
      EXPECT_EQ(e.UserText(), L"\"" + source + L"\": " + rules::kRemoteDataFileText);
    }
  }
  EXPECT_FALSE(platform::FileExists(data + L"\\ahmb.bak"));
}

}  // namespace
