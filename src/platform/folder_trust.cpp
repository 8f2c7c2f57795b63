#include "platform/folder_trust.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "base/log.h"
#include "base/path_links.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "rules/failure.h"
#include "platform/settings.h"

namespace platform {
namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

AccessReader g_reader = nullptr;
std::wstring g_program_folder_warning;

std::wstring SidString(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// An account's name for the log where Windows knows it, else its SID text.
std::wstring AccountName(const std::wstring& sid_text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(sid_text.c_str(), &sid)) return sid_text;
  std::unique_ptr<void, LocalFreer> owned(sid);
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) return sid_text;
  return (domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name)) + L" (" + sid_text + L")";
}

rules::AccessFacts FactsOf(PSECURITY_DESCRIPTOR sd, PSID owner, PACL dacl, bool volume_has_acls) {
  rules::AccessFacts facts;
  facts.owner = SidString(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd, &control, &revision)) facts.protected_list = (control & SE_DACL_PROTECTED) != 0;
  facts.has_access_list = volume_has_acls && dacl != nullptr;
  wchar_t* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    facts.access_text = text;
    LocalFree(text);
  }
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    rules::AccessEntry entry;
    entry.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    entry.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    entry.inherited = (header->AceFlags & INHERITED_ACE) != 0;
    entry.handed_down = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Both kinds have the same layout: mask, then the SID.
      auto* plain = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.mask = plain->Mask;
      entry.sid = SidString(&plain->SidStart);
    }
    facts.entries.push_back(std::move(entry));
  }
  return facts;
}

bool VolumeHasAccessLists(HANDLE item) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(item, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return true;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

std::wstring Joined(const std::vector<std::wstring>& names) {
  std::wstring text;
  for (const std::wstring& name : names) text += (text.empty() ? L"" : L", ") + name;
  return text;
}

}  // namespace

void SetAccessReaderForTests(AccessReader reader) { g_reader = reader; }

rules::AccessFacts ReadAccess(HANDLE item, const std::wstring& path) {
  if (g_reader) return g_reader(path);
  rules::AccessFacts unread;
  unread.read = false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(item, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return unread;
  std::unique_ptr<void, LocalFreer> owned(sd);
  return FactsOf(sd, owner, dacl, VolumeHasAccessLists(item));
}

rules::AccessFacts ReadAccessOfPath(const std::wstring& path) {
  if (g_reader) return g_reader(path);
  HANDLE item = CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (item == INVALID_HANDLE_VALUE) {
    rules::AccessFacts unread;
    unread.read = false;
    return unread;
  }
  rules::AccessFacts facts = ReadAccess(item, path);
  CloseHandle(item);
  return facts;
}

std::wstring RunningAccountSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<char> buffer(256);
  DWORD size = 0;
  std::wstring result;
  if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
    result = SidString(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return result;
}

std::vector<std::wstring> UntrustedWritersOf(const std::wstring& path) {
  std::vector<std::wstring> names;
  for (const std::wstring& sid : rules::UntrustedWriters(ReadAccessOfPath(path), RunningAccountSid()))
    names.push_back(sid == rules::kEveryoneSid ? L"Everyone (" + sid + L")" : AccountName(sid));
  return names;
}

void CreateProtectedFolder(const std::wstring& folder) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules::kProtectedAccess, SDDL_REVISION_1, &sd, nullptr))
    throw velmora::Failure(L"Klasörün erişim listesi hazırlanamadı (hata " + std::to_wstring(GetLastError()) + L")");
  std::unique_ptr<void, LocalFreer> owned(sd);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  if (!CreateDirectoryW(folder.c_str(), &attributes)) {
    const DWORD error = GetLastError();
    throw velmora::Failure(velmora::FailureKind::kFailed,
                           L"\"" + folder + L"\" klasörü oluşturulamadı (hata " + std::to_wstring(error) + L")",
                           error == ERROR_ALREADY_EXISTS ? L"it appeared after it was found missing" : L"",
                           static_cast<long>(error));
  }
}

InstallFolderReady PrepareInstallFolder(const std::wstring& path) {
  const std::wstring folder = app::WithoutTrailingSlash(path);
  const auto refuse_link = [&](const app::LinkOnPath& link) {
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           L"\"" + folder + L"\" kurulum klasörü olarak kullanılamaz: \"" + link.part +
                               L"\" bir bağlantı ya da bağlama noktası (junction ya da sembolik bağ)",
                           link.what)
        .WithCause("install_folder_link");
  };
  rules::InstallFolderFacts facts;
  const app::LinkOnPath link = app::FirstLinkOnPath(folder, true);
  facts.link_on_path = !link.part.empty();
  facts.exists = DirectoryExists(folder);
  if (facts.exists && !facts.link_on_path) facts.others_may_write = !UntrustedWritersOf(folder).empty();
  InstallFolderReady ready;
  ready.action = rules::DecideInstallFolder(facts);
  switch (ready.action) {
    case rules::InstallFolderAction::kRefuse:
      refuse_link(link);
      break;
    case rules::InstallFolderAction::kCreateProtected: {
      // Each missing folder from the top down, with the protected list; then the whole path once more.
      std::vector<std::wstring> missing;
      for (std::wstring at = folder; at.size() > 3 && !DirectoryExists(at);) {
        missing.push_back(at);
        const size_t cut = at.find_last_of(L'\\');
        if (cut == std::wstring::npos) break;
        at = app::WithoutTrailingSlash(at.substr(0, cut + 1));
      }
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) CreateProtectedFolder(*it);
      if (const app::LinkOnPath after = app::FirstLinkOnPath(folder); !after.part.empty()) refuse_link(after);
      app::log::Write("install", L"install folder made for administrators: " + folder);
      break;
    }
    case rules::InstallFolderAction::kUseWithWarning:
      ready.warning = L"\"" + folder + L"\" klasörüne yöneticiler dışındaki kullanıcılar da yazabiliyor (" +
                      Joined(UntrustedWritersOf(folder)) +
                      L"); klasör önceki kurulumdaki gibi bırakıldı, ancak bu kullanıcılar kurulan programın dosyalarını "
                      L"değiştirebilir";
      app::log::Write("install", L"warning: " + ready.warning);
      break;
    case rules::InstallFolderAction::kUse:
      break;
  }
  return ready;
}

std::vector<rules::WritableItem> ProgramFolderWriters(const std::wstring& answer_file) {
  const std::wstring folder = app::ProgramFolder();
  std::vector<std::wstring> paths = {folder, folder + L"tools.jar", SettingsFile(), folder + L"system.ini"};
  if (!answer_file.empty()) paths.push_back(answer_file);
  std::vector<rules::WritableItem> items;
  for (const std::wstring& path : paths) {
    if (!FileExists(path) && !DirectoryExists(path)) continue;
    items.push_back({path, UntrustedWritersOf(path)});
  }
  return items;
}

rules::ProgramFolderAction CheckProgramFolderAtStart(const std::wstring& answer_file, bool quiet) {
  g_program_folder_warning.clear();
  if (!RunsElevated()) return rules::ProgramFolderAction::kGoOn;
  const std::vector<rules::WritableItem> items = ProgramFolderWriters(answer_file);
  const rules::ProgramFolderAction action = rules::DecideProgramFolder(items, true, quiet);
  if (action == rules::ProgramFolderAction::kGoOn) return action;
  const std::wstring writers = rules::WritersText(items);
  g_program_folder_warning =
      L"Kurulum programının klasörüne ya da okuduğu dosyalara yöneticiler dışındaki kullanıcılar da yazabiliyor: " +
      writers + L". Programı yalnızca yöneticilerin yazabildiği bir klasöre kopyalayıp oradan başlatın.";
  app::log::Write("wizard", (action == rules::ProgramFolderAction::kRefuse ? L"refused: " : L"warning: ") +
                                std::wstring(L"others than administrators may write the program folder or its files: ") +
                                writers);
  return action;
}

const std::wstring& ProgramFolderWarning() { return g_program_folder_warning; }

std::wstring TurnOnRedirectionTrust() {
  // PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY: bit 0 EnforceRedirectionTrust, bit 1 AuditRedirectionTrust.
  constexpr int kProcessRedirectionTrustPolicy = 16;
  using SetPolicyFn = BOOL(WINAPI*)(int, PVOID, SIZE_T);
  const auto set_policy = reinterpret_cast<SetPolicyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessMitigationPolicy")));
  if (!set_policy) return L"redirection trust: not offered by this Windows";
  DWORD flags = 1;  // enforce
  if (set_policy(kProcessRedirectionTrustPolicy, &flags, sizeof flags)) return L"redirection trust: on";
  const DWORD error = GetLastError();
  return L"redirection trust: not taken (error " + std::to_wstring(error) + L")";
}

}  // namespace platform
