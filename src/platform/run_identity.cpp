#include "platform/run_identity.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {
namespace {

RunIdentityReader g_reader = nullptr;

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring(L"C:\\Windows\\System32");
}

// The account of the process's token, "DOMAIN\user"; whether it is SYSTEM.
void ReadProcessAccount(rules::RunIdentity& identity) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size ? size : 1);
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    identity.local_system = IsWellKnownSid(sid, WinLocalSystemSid) != FALSE;
    wchar_t name[256] = {}, domain[256] = {};
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use{};
    if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
      identity.process_user = domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  }
  CloseHandle(token);
}

// The user logged on to the process's own session, through wtsapi32 (loaded from the system folder by
// its full path: it is not among the DLLs Windows always takes from there).
void ReadSessionUser(rules::RunIdentity& identity) {
  HMODULE wts = LoadLibraryW((SystemFolder() + L"\\wtsapi32.dll").c_str());
  if (!wts) return;
  using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
  using FreeFn = void(WINAPI*)(PVOID);
  const auto query =
      reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(wts, "WTSQuerySessionInformationW")));
  const auto release = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(wts, "WTSFreeMemory")));
  constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);  // WTS_CURRENT_SESSION
  constexpr int kUserName = 5, kDomainName = 7;                // WTSUserName, WTSDomainName
  const auto read = [&](int what) {
    LPWSTR text = nullptr;
    DWORD bytes = 0;
    std::wstring value;
    if (query(nullptr, kCurrentSession, what, &text, &bytes) && text) {
      value = text;
      release(text);
    }
    return value;
  };
  if (query && release) {
    const std::wstring user = read(kUserName);
    const std::wstring domain = user.empty() ? L"" : read(kDomainName);
    identity.session_user = domain.empty() || user.empty() ? user : domain + L"\\" + user;
  }
  FreeLibrary(wts);
}

}  // namespace

void SetRunIdentityReader(RunIdentityReader reader) { g_reader = reader; }

rules::RunIdentity ReadRunIdentity() {
  if (g_reader) return g_reader();
  rules::RunIdentity identity;
  ReadProcessAccount(identity);
  ReadSessionUser(identity);
  return identity;
}

}  // namespace platform
