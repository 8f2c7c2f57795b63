#include "platform/data_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <memory>
#include <mutex>

#include "base/log.h"
#include "base/path_links.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/start_checks.h"
#include "rules/data_folder_rules.h"
#include "rules/failure.h"
#include "rules/text_rules.h"

namespace platform {
namespace {

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

ServiceAccountReader g_account_reader = nullptr;

// The copies this process made: source (folded) -> what it was when copied, and where the copy went.
struct MadeCopy {
  std::wstring target;
  ULONGLONG size = 0;
  FILETIME written{};
};
std::mutex g_copies_lock;
std::map<std::wstring, MadeCopy> g_copies;  // by folded source path

std::wstring FoldedPath(const std::wstring& path) {
  std::wstring out;
  for (wchar_t c : path) out.push_back(c == L'/' ? L'\\' : rules::FoldLetter(c));
  return out;
}

std::wstring FileNamePart(const std::wstring& path) {
  const size_t at = path.find_last_of(L"\\/:");
  return at == std::wstring::npos ? path : path.substr(at + 1);
}

bool ReadFileFacts(const std::wstring& path, ULONGLONG* size, FILETIME* written) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  *written = data.ftLastWriteTime;
  return true;
}

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// The SID of an account name; empty when Windows does not know the name.
std::vector<BYTE> LookUpAccount(const std::wstring& account, DWORD* error) {
  DWORD sid_size = 0, domain_size = 0;
  SID_NAME_USE use;
  LookupAccountNameW(nullptr, account.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
  if (sid_size == 0) {
    *error = GetLastError();
    return {};
  }
  std::vector<BYTE> sid(sid_size);
  std::vector<wchar_t> domain(domain_size + 1);
  if (!LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sid_size, domain.data(), &domain_size, &use)) {
    *error = GetLastError();
    return {};
  }
  return sid;
}

std::wstring WindowsConfiguredAccount(const std::wstring& service_name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return {};
  std::wstring account;
  if (SC_HANDLE service = OpenServiceW(manager, service_name.c_str(), SERVICE_QUERY_CONFIG)) {
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (needed > 0 && needed < 64 * 1024) {
      std::vector<BYTE> buffer(needed);
      auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
      if (QueryServiceConfigW(service, config, needed, &needed) && config->lpServiceStartName)
        account = config->lpServiceStartName;
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return account;
}

// Full control for the SID on the folder, handed down to what is inside, through a handle of the folder
// itself (a link put in its place since the walk is not followed). Returns 0 or the Windows error.
DWORD GrantFullControl(const std::wstring& folder, PSID sid) {
  HANDLE item = CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (item == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD result = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  PACL old_list = nullptr, new_list = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!GetFileInformationByHandle(item, &info)) {
    result = GetLastError();
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    result = ERROR_DIRECTORY;
  } else if ((result = GetSecurityInfo(item, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_list,
                                       nullptr, &sd)) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool is_protected = GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED);
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = FILE_ALL_ACCESS;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    grant.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    result = SetEntriesInAclW(1, &grant, old_list, &new_list);
    if (result == ERROR_SUCCESS) {
      const SECURITY_INFORMATION what =
          DACL_SECURITY_INFORMATION | (is_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
      result = SetSecurityInfo(item, SE_FILE_OBJECT, what, nullptr, nullptr, new_list, nullptr);
    }
  }
  if (new_list) LocalFree(new_list);
  if (sd) LocalFree(sd);
  CloseHandle(item);
  return result;
}

[[noreturn]] void RefuseLink(const std::wstring& folder, const app::LinkOnPath& link) {
  throw velmora::Failure(velmora::FailureKind::kRefused,
                         L"\"" + folder + L"\" veri klasörü olarak kullanılamaz: \"" + link.part +
                             L"\" bir bağlantı ya da bağlama noktası (junction ya da sembolik bağ)",
                         link.what)
      .WithCause("data_folder_link");
}

}  // namespace

void SetServiceAccountReaderForTests(ServiceAccountReader reader) { g_account_reader = reader; }

std::wstring ConfiguredServiceAccount(const std::wstring& service_name) {
  return g_account_reader ? g_account_reader(service_name) : WindowsConfiguredAccount(service_name);
}

DataFolderReady PrepareDataFolder(const std::wstring& data_folder, const std::wstring& instance) {
  DataFolderReady ready;
  ready.folder = app::WithoutTrailingSlash(data_folder);
  const std::wstring& folder = ready.folder;
  const size_t cut = folder.find_last_of(L'\\');
  const std::wstring parent = cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
  // The install folder first, made for administrators when it is missing (its link check included).
  if (parent.size() > 3 && !DirectoryExists(parent)) PrepareInstallFolder(parent);
  if (const app::LinkOnPath link = app::FirstLinkOnPath(folder, true); !link.part.empty()) RefuseLink(folder, link);
  if (!DirectoryExists(folder)) {
    // No access list of its own: it takes the install folder's (administrators and SYSTEM write).
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS)
        throw velmora::Failure(velmora::FailureKind::kFailed,
                               L"\"" + folder + L"\" veri klasörü oluşturulamadı (hata " + std::to_wstring(error) + L")",
                               L"", static_cast<long>(error));
    } else {
      ready.created = true;
      app::log::Write("database", L"data folder made: " + folder);
    }
    if (const app::LinkOnPath link = app::FirstLinkOnPath(folder); !link.part.empty()) RefuseLink(folder, link);
  }

  const std::wstring service = rules::SqlServiceName(instance);
  const std::wstring configured = ConfiguredServiceAccount(service);
  ready.account = rules::SqlServiceAccount(instance, configured);
  DWORD error = 0;
  std::vector<BYTE> sid = LookUpAccount(ready.account, &error);
  if (sid.empty()) {
    app::log::Write("database", L"the SQL service's account " + ready.account + L" (service " + service +
                                    (configured.empty() ? L", no configured account" : L"") +
                                    L") is not known to Windows (error " + std::to_wstring(error) + L"); " + folder +
                                    L" is kept as it is");
    return ready;
  }
  error = GrantFullControl(folder, sid.data());
  if (error != ERROR_SUCCESS) {
    app::log::Write("database", L"full control on " + folder + L" could not be given to " + ready.account +
                                    L" (error " + std::to_wstring(error) + L"); the folder is kept as it is");
    return ready;
  }
  ready.granted = true;
  app::log::Write("database", L"full control on " + folder + L" (and what it holds) for the SQL service's account " +
                                  ready.account + L" (" + SidText(sid.data()) + L", service " + service + L")");
  return ready;
}

std::vector<std::wstring> FullControlAccounts(const std::wstring& path) {
  std::vector<std::wstring> names;
  const rules::AccessFacts facts = ReadAccessOfPath(path);
  for (const rules::AccessEntry& entry : facts.entries) {
    const bool full = (entry.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS || (entry.mask & GENERIC_ALL) != 0;
    if (!entry.allow || entry.inherit_only || !full || entry.sid.empty()) continue;
    std::wstring name = entry.sid;
    PSID sid = nullptr;
    if (ConvertStringSidToSidW(entry.sid.c_str(), &sid)) {
      std::unique_ptr<void, LocalFreer> owned(sid);
      wchar_t account[256], domain[256];
      DWORD account_size = 256, domain_size = 256;
      SID_NAME_USE use;
      if (LookupAccountSidW(nullptr, sid, account, &account_size, domain, &domain_size, &use))
        name = domain[0] ? std::wstring(domain) + L"\\" + account : std::wstring(account);
    }
    bool known = false;
    for (const std::wstring& n : names) known = known || n == name;
    if (!known) names.push_back(name);
  }
  return names;
}

std::wstring CopyIntoDataFolder(const std::wstring& source, const std::wstring& data_folder) {
  const std::wstring folder = app::WithoutTrailingSlash(data_folder);
  const rules::FolderPlace place = FolderPlaceOf(source);
  if (place != rules::FolderPlace::kLocal)
    throw velmora::Failure(velmora::FailureKind::kRefused, L"\"" + source + L"\": " + rules::kRemoteDataFileText,
                           place == rules::FolderPlace::kNetworkPath ? L"a network path"
                                                                     : L"a network drive (" + rules::DriveRoot(source) + L")")
        .WithCause(rules::kRemoteDataFileCause);
  if (rules::IsInsideFolder(source, folder)) {
    app::log::Write("database", L"the chosen file lies in the data folder already: " + source);
    return source;
  }
  ULONGLONG size = 0;
  FILETIME written{};
  if (!ReadFileFacts(source, &size, &written))
    throw velmora::Failure(velmora::FailureKind::kFailed, L"\"" + source + L"\" dosyası bulunamadı", L"",
                           static_cast<long>(GetLastError()));

  const std::wstring key = FoldedPath(source);
  std::lock_guard<std::mutex> hold(g_copies_lock);
  std::wstring earlier;  // the copy this process made of the same source, when there is one
  if (auto it = g_copies.find(key); it != g_copies.end()) {
    ULONGLONG copy_size = 0;
    FILETIME copy_written{};
    const bool same_source = it->second.size == size && CompareFileTime(&it->second.written, &written) == 0;
    if (same_source && ReadFileFacts(it->second.target, &copy_size, &copy_written) && copy_size == size &&
        rules::IsInsideFolder(it->second.target, folder)) {
      app::log::Write("database", L"the chosen file " + source + L" was copied before, unchanged since: " +
                                      it->second.target);
      return it->second.target;
    }
    earlier = it->second.target;
  }
  const auto made_by_this_run = [&](const std::wstring& target) {
    const std::wstring folded = FoldedPath(target);
    for (const auto& [from, copy] : g_copies)
      if (FoldedPath(copy.target) == folded) return true;
    return false;
  };

  const std::wstring name = FileNamePart(source);
  for (int n = 1; n <= rules::kMostCopyNames; ++n) {
    const std::wstring target = folder + L"\\" + rules::NumberedFileName(name, n);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool taken = attributes != INVALID_FILE_ATTRIBUTES;
    if (taken && ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !made_by_this_run(target))) continue;
    if (!CopyFileW(source.c_str(), target.c_str(), taken ? FALSE : TRUE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;  // made meanwhile: next name
      throw velmora::Failure(velmora::FailureKind::kFailed,
                             L"\"" + source + L"\" dosyası \"" + folder + L"\" klasörüne kopyalanamadı (hata " +
                                 std::to_wstring(error) + L")",
                             L"to " + target, static_cast<long>(error));
    }
    g_copies[key] = MadeCopy{target, size, written};
    app::log::Write("database", L"the chosen file " + source + L" is copied for the SQL service to " + target +
                                    (taken ? L" (over this run's earlier copy)" : L"") +
                                    (!earlier.empty() && FoldedPath(earlier) != FoldedPath(target)
                                         ? L"; the earlier copy " + earlier + L" is left"
                                         : L""));
    return target;
  }
  throw velmora::Failure(velmora::FailureKind::kFailed,
                         L"\"" + source + L"\" dosyası \"" + folder + L"\" klasörüne kopyalanamadı: bu adla " +
                             std::to_wstring(rules::kMostCopyNames) + L" dosya var",
                         L"every name up to " + rules::NumberedFileName(name, rules::kMostCopyNames) + L" is taken");
}

}  // namespace platform
