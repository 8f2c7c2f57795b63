// An elevated run among other users' files, from the side of a standard user of the same PC: planted
// unpack folders, install folders, a program folder users may write, a squatted mutex name, a run
// without administrator rights. What Wine cannot show (owners and access lists, elevation) goes in
// through the readers a test can set; links are planted where Wine can make them, and skipped where not.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/one_run.h"
#include "base/log.h"
#include "base/path_links.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/safe_folder.h"
#include "platform/settings.h"
#include "rules/access_rules.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

const std::wstring kUser = L"S-1-5-21-1-2-3-1001";  // a standard user of the PC

rules::AccessEntry Allow(const std::wstring& sid, uint32_t mask) {
  rules::AccessEntry entry;
  entry.sid = sid;
  entry.mask = mask;
  entry.handed_down = true;
  return entry;
}

// What Windows reports of a folder the program made with its protected list.
rules::AccessFacts ProgramsOwn() {
  rules::AccessFacts facts;
  facts.protected_list = true;
  facts.owner = rules::kAdministratorsSid;
  facts.entries = {Allow(rules::kAdministratorsSid, 0x1f01ff), Allow(rules::kSystemSid, 0x1f01ff),
                   Allow(rules::kUsersSid, 0x1200a9)};
  return facts;
}
rules::AccessFacts OwnedByUser() {
  rules::AccessFacts facts = ProgramsOwn();
  facts.owner = kUser;
  return facts;
}
rules::AccessFacts UsersMayModify() {
  rules::AccessFacts facts = ProgramsOwn();
  facts.entries[2].mask = 0x1301bf;
  return facts;
}

// The reader the tests set: what Windows would report per path (by the path's last part), an
// administrators-only folder for everything else.
std::map<std::wstring, rules::AccessFacts>& Planted() {
  static std::map<std::wstring, rules::AccessFacts> planted;
  return planted;
}
rules::AccessFacts PlantedAccess(const std::wstring& path) {
  std::wstring name = path;
  while (!name.empty() && name.back() == L'\\') name.pop_back();
  name = name.substr(name.find_last_of(L'\\') + 1);
  const auto found = Planted().find(name);
  return found != Planted().end() ? found->second : ProgramsOwn();
}

// The parts a test plants as junctions (Wine makes none): every path whose last part is named here.
std::vector<std::wstring>& PlantedLinks() {
  static std::vector<std::wstring> links;
  return links;
}
bool IsPlantedLink(const std::wstring& part) {
  for (const std::wstring& link : PlantedLinks())
    if (CompareStringOrdinal(part.c_str(), -1, link.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

class FolderTrust : public testing::Test {
 protected:
  void SetUp() override {
    Planted().clear();
    platform::SetAccessReaderForTests(&PlantedAccess);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    scratch = std::wstring(temp) + L"velmora-trust-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(scratch);
    platform::CreateDir(scratch);
  }
  void TearDown() override {
    PlantedLinks().clear();
    app::SetLinkProbeForTests(nullptr);
    platform::SetAccessReaderForTests(nullptr);
    platform::SetElevatedForTests(-1);
    RemoveTree(scratch);
  }
  static void Write(const std::wstring& path, const std::string& text = "x") { platform::WriteFileBytes(path, text); }
  std::wstring scratch;  // trailing backslash
};

// A directory symbolic link at `link` to `target`, where this Wine can make one.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());  // Wine 8 says it made one, and made nothing
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// Earlier unpack folders in the run folders' parent, as a user could plant them: only the program's own
// is emptied and removed; the others keep every file.
TEST_F(FolderTrust, OnlyTheProgramsOwnEarlierUnpackFolderIsRemoved) {
  const std::wstring parent = platform::RunFolderParent();
  const std::wstring prefix = L"VelmoraTrustTest-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  const struct {
    const char* what;
    const wchar_t* name;
    rules::AccessFacts facts;
    bool removed;
  } cases[] = {
      {"owned by a user", L"user", OwnedByUser(), false},
      {"a list that lets Users modify", L"wide", UsersMayModify(), false},
      {"the program's own", L"own", ProgramsOwn(), true},
  };
  for (const auto& c : cases) {
    const std::wstring path = parent + L"\\" + prefix + c.name;
    platform::CreateDir(path);
    platform::CreateDir(path + L"\\sub");
    Write(path + L"\\installer.exe");
    Write(path + L"\\sub\\lib.dll");
    Planted()[prefix + c.name] = c.facts;
  }
  const std::vector<platform::EarlierFolder> found = platform::RemoveEarlierRunFolders(parent, prefix);
  ASSERT_EQ(found.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = parent + L"\\" + prefix + c.name;
    EXPECT_EQ(!platform::DirectoryExists(path), c.removed);
    if (!c.removed) {
      EXPECT_TRUE(platform::FileExists(path + L"\\installer.exe"));
      EXPECT_TRUE(platform::FileExists(path + L"\\sub\\lib.dll"));
      for (const platform::EarlierFolder& f : found) {
        if (f.path != path) continue;
        EXPECT_TRUE(Contains(f.why, L"not made by this program")) << app::WideToUtf8(f.why);
      }
      RemoveTree(path + L"\\");
    }
  }
}

// Inside the program's own earlier folder, a link to another folder (what a user would swap in while
// the folder is emptied) goes as a link: the folder it points to keeps its files.
TEST_F(FolderTrust, ALinkInsideAnEarlierFolderIsRemovedWithoutBeingFollowed) {
  const std::wstring parent = platform::RunFolderParent();
  const std::wstring prefix = L"VelmoraTrustLink-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  const std::wstring own = parent + L"\\" + prefix + L"own";
  const std::wstring victim = scratch + L"Config.Msi";
  platform::CreateDir(own);
  platform::CreateDir(victim);
  Write(victim + L"\\keep.txt");
  if (!MakeFolderLink(own + L"\\mount", victim)) {
    RemoveTree(own + L"\\");
    GTEST_SKIP() << "this Wine cannot make a directory link";
  }
  platform::RemoveEarlierRunFolders(parent, prefix);
  EXPECT_FALSE(platform::DirectoryExists(own));
  EXPECT_TRUE(platform::FileExists(victim + L"\\keep.txt"));
}

// Install folders a run may meet: the decision for each, through the same readers.
TEST_F(FolderTrust, InstallFolders) {
  using A = rules::InstallFolderAction;
  Planted()[L"UserOwned"] = OwnedByUser();
  const struct {
    const char* what;
    const wchar_t* name;
    bool exists;
    A action;
  } cases[] = {
      {"new", L"New\\VelmoraAHBS", false, A::kCreateProtected},
      {"admin-owned", L"AdminOwned", true, A::kUse},
      {"user-owned", L"UserOwned", true, A::kUseWithWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = scratch + c.name;
    if (c.exists) platform::CreateDir(path);
    const platform::InstallFolderReady ready = platform::PrepareInstallFolder(path);
    EXPECT_EQ(ready.action, c.action);
    EXPECT_TRUE(platform::DirectoryExists(path));
    if (c.action == A::kUseWithWarning) {
      EXPECT_TRUE(Contains(ready.warning, L"\"" + path + L"\" klasörüne yöneticiler dışındaki kullanıcılar da yazabiliyor"))
          << app::WideToUtf8(ready.warning);
      EXPECT_TRUE(Contains(ready.warning, kUser));
    } else {
      EXPECT_TRUE(ready.warning.empty());
    }
  }
}

// A new install folder carries the protected list, read back from Windows itself (where it keeps them).
TEST_F(FolderTrust, ANewInstallFolderIsMadeForAdministrators) {
  platform::SetAccessReaderForTests(nullptr);
  const std::wstring path = scratch + L"VelmoraAHBS";
  ASSERT_EQ(platform::PrepareInstallFolder(path).action, rules::InstallFolderAction::kCreateProtected);
  const rules::AccessFacts facts = platform::ReadAccessOfPath(path);
  // Wine answers with a list of its own making (SYSTEM, the user, Everyone), whatever the folder was given.
  if (!facts.read || !Contains(facts.access_text, L";;;BA)"))
    GTEST_SKIP() << "this Wine does not keep the access list a folder is made with: " << app::WideToUtf8(facts.access_text);
  EXPECT_TRUE(facts.protected_list) << app::WideToUtf8(facts.access_text);
  EXPECT_EQ(facts.access_text, rules::kProtectedAccess);
}

// A junction planted as the install folder, or above it (a folder a user made under the drive's root):
// refused with its reason, nothing made through it.
TEST_F(FolderTrust, AnInstallFolderUnderALinkIsRefused) {
  platform::CreateDir(scratch + L"Link");
  PlantedLinks().push_back(scratch + L"Link");
  app::SetLinkProbeForTests(&IsPlantedLink);
  for (const std::wstring& path : {scratch + L"Link", scratch + L"Link\\VelmoraAHBS", scratch + L"Link\\New\\VelmoraAHBS"}) {
    SCOPED_TRACE(app::WideToUtf8(path));
    try {
      platform::PrepareInstallFolder(path);
      ADD_FAILURE() << "accepted";
    } catch (const velmora::Failure& e) {
      EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
      EXPECT_EQ(e.Cause(), "install_folder_link");
      EXPECT_EQ(e.UserText(), L"\"" + path + L"\" kurulum klasörü olarak kullanılamaz: \"" + scratch + L"Link" +
                                  L"\" bir bağlantı ya da bağlama noktası (junction ya da sembolik bağ)");
    }
  }
  EXPECT_FALSE(platform::DirectoryExists(scratch + L"Link\\VelmoraAHBS"));
  EXPECT_FALSE(platform::DirectoryExists(scratch + L"Link\\New"));
}

// A program folder whose list lets Users write: a quiet elevated run refuses to start (the caller ends
// with exit code 20), an interactive one warns; a run without administrator rights goes on.
TEST_F(FolderTrust, AProgramFolderUsersMayWriteStopsAQuietRun) {
  const std::wstring program = scratch + L"Program\\";
  platform::CreateDir(program);
  Write(program + L"tools.jar");
  Write(program + L"system.ini", "[SQL]\r\nINSTANCE1=SQLEXPRESS;Data Source=tcp:10.0.0.5,1433\r\n");
  app::SetProgramFolder(program);
  rules::AccessFacts writable = ProgramsOwn();
  writable.entries.push_back(Allow(rules::kUsersSid, 0x1301bf));
  Planted()[L"system.ini"] = writable;
  using A = rules::ProgramFolderAction;
  const struct {
    int elevated;
    bool quiet;
    A action;
  } cases[] = {{1, true, A::kRefuse}, {1, false, A::kWarn}, {0, true, A::kGoOn}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.elevated) + (c.quiet ? " quiet" : " interactive"));
    platform::SetElevatedForTests(c.elevated);
    EXPECT_EQ(platform::CheckProgramFolderAtStart(L"", c.quiet), c.action);
    if (c.action == A::kGoOn) {
      EXPECT_TRUE(platform::ProgramFolderWarning().empty());
    } else {
      EXPECT_TRUE(Contains(platform::ProgramFolderWarning(), program + L"system.ini: "))
          << app::WideToUtf8(platform::ProgramFolderWarning());
      EXPECT_TRUE(Contains(platform::ProgramFolderWarning(), rules::kUsersSid) ||
                  Contains(platform::ProgramFolderWarning(), L"Users"));
    }
  }
  // The same folder with only administrators writing: nothing to say.
  Planted().clear();
  platform::SetElevatedForTests(1);
  EXPECT_EQ(platform::CheckProgramFolderAtStart(L"", true), A::kGoOn);
  app::SetProgramFolder(L"");
}

// FAT (no access list at all) counts as everyone writing, the answer file included.
TEST_F(FolderTrust, AnAnswerFileOnADriveWithoutAccessListsCounts) {
  const std::wstring answers = scratch + L"cevap.ini";
  Write(answers, "[Kurulum]\r\n");
  rules::AccessFacts fat;
  fat.has_access_list = false;
  fat.owner = rules::kAdministratorsSid;
  Planted()[L"cevap.ini"] = fat;
  platform::SetElevatedForTests(1);
  EXPECT_EQ(platform::CheckProgramFolderAtStart(answers, true), rules::ProgramFolderAction::kRefuse);
  EXPECT_TRUE(Contains(platform::ProgramFolderWarning(), answers + L": Everyone")) << app::WideToUtf8(platform::ProgramFolderWarning());
}

// A standard user who made the global name first no longer stops an elevated run; a second elevated
// run still sees the first.
TEST_F(FolderTrust, ASquattedGlobalNameDoesNotStopAnElevatedRun) {
  HANDLE squatter = CreateMutexW(nullptr, FALSE, L"Global\\VelmoraSetup.OneRunAtATime");
  ASSERT_NE(squatter, nullptr);
  {
    app::OneRunAtATime first(true);
    if (!Contains(first.Where(), L"private namespace VelmoraSetup")) {
      CloseHandle(squatter);
      GTEST_SKIP() << "this Wine makes no private namespace: " << app::WideToUtf8(first.Where());
    }
    EXPECT_FALSE(first.OtherRun());
    app::OneRunAtATime second(true);
    EXPECT_TRUE(second.OtherRun());
    // Without administrator rights, the global name still counts (it can only stop the user's own runs).
    app::OneRunAtATime unelevated(false);
    EXPECT_TRUE(unelevated.OtherRun());
  }
  CloseHandle(squatter);
  app::OneRunAtATime again(true);
  EXPECT_FALSE(again.OtherRun());
}

// A /log= path with a junction on a folder above the file (C:\\Kayit made first by a user): refused,
// nothing made or written through it.
TEST_F(FolderTrust, ALogPathThroughALinkIsRefused) {
  platform::CreateDir(scratch + L"Kayit");
  PlantedLinks().push_back(scratch + L"Kayit");
  app::SetLinkProbeForTests(&IsPlantedLink);
  for (const std::wstring& log : {scratch + L"Kayit\\velmora.log", scratch + L"Kayit\\Sub\\velmora.log"}) {
    SCOPED_TRACE(app::WideToUtf8(log));
    EXPECT_FALSE(app::log::Open(log));
    EXPECT_EQ(app::log::OpenFailure(),
              L"\"" + scratch + L"Kayit\" bir bağlantı ya da bağlama noktası (junction ya da sembolik bağ)");
  }
  EXPECT_FALSE(platform::FileExists(scratch + L"Kayit\\velmora.log"));
  EXPECT_FALSE(platform::DirectoryExists(scratch + L"Kayit\\Sub"));
  // The same path without the planted link is taken, its folders made.
  app::SetLinkProbeForTests(nullptr);
  EXPECT_TRUE(app::log::Open(scratch + L"Kayit\\Sub\\velmora.log"));
  app::log::Close();
  EXPECT_TRUE(platform::FileExists(scratch + L"Kayit\\Sub\\velmora.log"));
}
