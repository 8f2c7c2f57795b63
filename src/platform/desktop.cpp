#include "platform/desktop.h"

#include <windows.h>

#include "rules/desktop_rules.h"

namespace platform {
namespace {

bool RunsAsSystem() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  bool system = false;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    system = IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, WinLocalSystemSid) != FALSE;
  CloseHandle(token);
  return system;
}

rules::DesktopFacts ReadFacts() {
  rules::DesktopFacts facts;
  wchar_t forced[8] = {};
  const DWORD n = GetEnvironmentVariableW(L"VELMORA_NO_DESKTOP", forced, 8);
  facts.forced_hidden = n > 0 && n < 8 && forced[0] != L'0';
  DWORD session = 0;
  if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) facts.session = session;
  USEROBJECTFLAGS flags{};
  // A station whose flags cannot be read is taken as visible: a box shown by mistake can be clicked
  // away by someone, a run made quiet by mistake cannot be watched.
  if (HWINSTA station = GetProcessWindowStation();
      station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
    facts.station_visible = (flags.dwFlags & WSF_VISIBLE) != 0;
  facts.system_account = RunsAsSystem();
  return facts;
}

}  // namespace

const std::optional<std::wstring>& NoVisibleDesktop() {
  static const std::optional<std::wstring> reason = rules::NoDesktopReason(ReadFacts());
  return reason;
}

}  // namespace platform
