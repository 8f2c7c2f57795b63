#include "rules/access_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rules::AccessEntry;
using rules::AccessFacts;

constexpr uint32_t kFull = 0x001f01ff;
constexpr uint32_t kModify = 0x001301bf;
constexpr uint32_t kReadRun = 0x001200a9;
constexpr uint32_t kAddFileOnly = 0x0002;
const std::wstring kUser = L"S-1-5-21-1-2-3-1001";      // a standard user of the PC
const std::wstring kRunning = L"S-1-5-21-1-2-3-500";    // the account the setup runs as

AccessEntry Allow(const std::wstring& sid, uint32_t mask, bool handed_down = true) {
  AccessEntry entry;
  entry.sid = sid;
  entry.mask = mask;
  entry.handed_down = handed_down;
  return entry;
}

// What Windows reads back from a folder the program made with its protected list.
AccessFacts Protected(const std::wstring& owner = rules::kAdministratorsSid) {
  AccessFacts facts;
  facts.protected_list = true;
  facts.owner = owner;
  facts.entries = {Allow(rules::kAdministratorsSid, kFull), Allow(rules::kSystemSid, kFull),
                   Allow(rules::kUsersSid, kReadRun)};
  return facts;
}

}  // namespace

// Earlier unpack folders as a standard user could plant them in C:\Windows\Temp: only the program's own
// (an administrator's, with exactly the protected list) may be removed.
TEST(AccessRules, OnlyTheProgramsOwnUnpackFolderIsRemoved) {
  struct Case {
    const char* what;
    AccessFacts facts;
    bool own;
  };
  std::vector<Case> cases;
  cases.push_back({"made by the program (Administrators own it)", Protected(), true});
  cases.push_back({"made by the program as SYSTEM", Protected(rules::kSystemSid), true});
  cases.push_back({"owned by a user, same list", Protected(kUser), false});
  {
    AccessFacts f = Protected();
    f.entries.push_back(Allow(kUser, kFull));
    cases.push_back({"a user added to the list", f, false});
  }
  {
    AccessFacts f = Protected();
    f.entries[2].mask = kModify;
    cases.push_back({"Users may modify", f, false});
  }
  {
    AccessFacts f = Protected();
    f.protected_list = false;
    cases.push_back({"list not protected", f, false});
  }
  {
    AccessFacts f = Protected();
    for (AccessEntry& e : f.entries) e.inherited = true;
    cases.push_back({"entries inherited from C:\\Windows\\Temp", f, false});
  }
  {
    AccessFacts f = Protected();
    f.entries.pop_back();
    cases.push_back({"an entry missing", f, false});
  }
  {
    AccessFacts f = Protected();
    f.entries[0].allow = false;
    cases.push_back({"a deny entry in place of an allow", f, false});
  }
  {
    AccessFacts f = Protected();
    f.has_access_list = false;
    cases.push_back({"no access list", f, false});
  }
  {
    AccessFacts f = Protected();
    f.read = false;
    cases.push_back({"protection could not be read", f, false});
  }
  for (const Case& c : cases) EXPECT_EQ(rules::IsOwnRunFolder(c.facts), c.own) << c.what;
}

// Who may change a file the elevated run reads: the owner counts, inherit-only and deny entries and the
// trusted accounts do not, FAT means everyone.
TEST(AccessRules, UntrustedWritersOfAProgramFolder) {
  struct Case {
    const char* what;
    AccessFacts facts;
    std::vector<std::wstring> writers;
  };
  std::vector<Case> cases;
  {
    AccessFacts f;
    f.owner = rules::kAdministratorsSid;
    f.entries = {Allow(rules::kAdministratorsSid, kFull), Allow(rules::kSystemSid, kFull),
                 Allow(rules::kTrustedInstallerSid, kFull), Allow(rules::kUsersSid, kReadRun),
                 Allow(kRunning, kFull)};
    cases.push_back({"administrators only (the running account too)", f, {}});
  }
  {
    AccessFacts f;
    f.owner = rules::kAdministratorsSid;
    f.entries = {Allow(rules::kAdministratorsSid, kFull), Allow(rules::kAuthenticatedUsersSid, kModify)};
    cases.push_back({"a data drive's root: Authenticated Users may modify", f, {rules::kAuthenticatedUsersSid}});
  }
  {
    AccessFacts f;
    f.owner = kUser;
    f.entries = {Allow(rules::kAdministratorsSid, kFull), Allow(rules::kUsersSid, kReadRun)};
    cases.push_back({"owned by a user, who may rewrite the list", f, {kUser}});
  }
  {
    AccessFacts f;
    f.owner = rules::kAdministratorsSid;
    f.entries = {Allow(rules::kUsersSid, kAddFileOnly)};
    cases.push_back({"Users may only add files", f, {rules::kUsersSid}});
  }
  {
    AccessFacts f;
    f.owner = rules::kAdministratorsSid;
    AccessEntry creator = Allow(L"S-1-3-0", kFull);
    creator.inherit_only = true;
    AccessEntry deny = Allow(rules::kEveryoneSid, kFull);
    deny.allow = false;
    f.entries = {creator, deny};
    cases.push_back({"inherit-only and deny entries", f, {}});
  }
  {
    AccessFacts f;
    f.owner = rules::kAdministratorsSid;
    f.has_access_list = false;
    cases.push_back({"a FAT drive or a null access list", f, {rules::kEveryoneSid}});
  }
  {
    AccessFacts f;
    f.read = false;
    cases.push_back({"cannot be read", f, {L"?"}});
  }
  for (const Case& c : cases) EXPECT_EQ(rules::UntrustedWriters(c.facts, kRunning), c.writers) << c.what;
}

TEST(AccessRules, ProgramFolderDecision) {
  const std::vector<rules::WritableItem> clean = {{L"C:\\Setup\\", {}}, {L"C:\\Setup\\tools.jar", {}}};
  const std::vector<rules::WritableItem> writable = {{L"C:\\Setup\\", {}},
                                                     {L"C:\\Setup\\system.ini", {rules::kUsersSid, kUser}}};
  using A = rules::ProgramFolderAction;
  const struct {
    const std::vector<rules::WritableItem>* items;
    bool elevated, quiet;
    A action;
  } cases[] = {
      {&clean, true, true, A::kGoOn},      {&clean, true, false, A::kGoOn},   {&writable, true, true, A::kRefuse},
      {&writable, true, false, A::kWarn},  {&writable, false, true, A::kGoOn}, {&writable, false, false, A::kGoOn},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules::DecideProgramFolder(*c.items, c.elevated, c.quiet), c.action) << c.elevated << c.quiet;
  EXPECT_EQ(rules::WritersText(writable), L"C:\\Setup\\system.ini: S-1-5-32-545, " + kUser);
}

TEST(AccessRules, InstallFolderDecision) {
  using A = rules::InstallFolderAction;
  const struct {
    const char* what;
    rules::InstallFolderFacts facts;
    A action;
  } cases[] = {
      {"new", {false, false, false}, A::kCreateProtected},
      {"new, but a junction above it", {false, true, false}, A::kRefuse},
      {"admin-owned", {true, false, false}, A::kUse},
      {"users may write (an earlier installation)", {true, false, true}, A::kUseWithWarning},
      {"a junction planted in its place", {true, true, false}, A::kRefuse},
      {"under a link and writable", {true, true, true}, A::kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::DecideInstallFolder(c.facts), c.action) << c.what;
}

// Instance names as a planted system report could give them: only a plain name becomes a server.
TEST(AccessRules, InstanceNameFromTheReport) {
  const struct {
    std::wstring instance;
    const wchar_t* server;  // nullptr: refused
  } cases[] = {
      {L"SQLEXPRESS", L"(local)\\SQLEXPRESS"},
      {L"MSSQLSERVER", L"(local)"},
      {L"mssqlserver", L"(local)"},
      {L"A_b$1#", L"(local)\\A_b$1#"},
      {L"SQLEXPRESS2016ab", L"(local)\\SQLEXPRESS2016ab"},  // 16 characters
      {L"SQLEXPRESS2016abc", nullptr},                      // 17
      {L"SQLEXPRESS;Data Source=tcp:10.0.0.5,1433", nullptr},
      {L"SQLEXPRESS;", nullptr},
      {L"X=Y", nullptr},
      {L"{SQLEXPRESS}", nullptr},
      {L"SQL EXPRESS", nullptr},
      {L"..\\SQLEXPRESS", nullptr},
      {L"SQLEXPRESŞ", nullptr},
      {L"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::wstring> server = rules::LocalServerForInstance(c.instance);
    if (c.server) {
      ASSERT_TRUE(server.has_value()) << std::string(c.instance.begin(), c.instance.end());
      EXPECT_EQ(*server, c.server);
    } else {
      EXPECT_FALSE(server.has_value()) << (server ? std::string(server->begin(), server->end()) : "");
    }
  }
}

TEST(AccessRules, ABadInstanceNameIsToldAsTheReportGaveItShortened) {
  EXPECT_EQ(rules::BadInstanceNameText(L"SQLEXPRESS;Data Source=tcp:10.0.0.5,1433"),
            L"Sistem raporundaki SQL Server örnek adı geçerli değil: \"SQLEXPRESS;Data Source=tcp:10.0.0.5,1433\" "
            L"(yalnızca harf, rakam, _, $ ve # olabilir, en çok 16 karakter); veri adımı yapılmadı");
  const std::wstring text = rules::BadInstanceNameText(std::wstring(50, L'x') + L"\r\n");
  EXPECT_NE(text.find(std::wstring(40, L'x') + L"…\""), std::wstring::npos);
  EXPECT_EQ(text.find(L'\r'), std::wstring::npos);
}
