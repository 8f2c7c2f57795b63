#include "platform/preflight_readers.h"

#include <windows.h>

#include <shlwapi.h>

#include <vector>

#include "base/log.h"
#include "rules/failure.h"

namespace platform {
namespace {

constexpr REGSAM kRead64 = KEY_READ | KEY_WOW64_64KEY;

bool KeyExists(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, kRead64, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A REG_MULTI_SZ value with at least one non-empty string.
bool MultiStringHasEntries(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if ((type != REG_MULTI_SZ && type != REG_SZ) || size < sizeof(wchar_t)) return false;
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return false;
  for (size_t i = 0; i < size / sizeof(wchar_t); ++i)
    if (data[i] != L'\0') return true;
  return false;
}

}  // namespace

rules::PendingRestartSigns PendingRestart() {
  rules::PendingRestartSigns signs;
  HKEY session = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, kRead64,
                    &session) == ERROR_SUCCESS) {
    signs.file_renames = MultiStringHasEntries(session, L"PendingFileRenameOperations") ||
                         MultiStringHasEntries(session, L"PendingFileRenameOperations2");
    RegCloseKey(session);
  }
  signs.servicing =
      KeyExists(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending");
  signs.windows_update =
      KeyExists(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired");
  return signs;
}

rules::WindowsVersionFacts WindowsVersionNow() {
  rules::WindowsVersionFacts facts;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  const auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get && get(&info) == 0) {
    facts.major = info.dwMajorVersion;
    facts.minor = info.dwMinorVersion;
    facts.build = info.dwBuildNumber;
    facts.server = info.wProductType != VER_NT_WORKSTATION;
  }
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  facts.x64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
              system.wProcessorArchitecture == 12;  // PROCESSOR_ARCHITECTURE_ARM64 runs x64 programs
  return facts;
}

std::wstring JarOpensWith() {
  wchar_t command[2048] = {};
  DWORD size = 2048;
  const HRESULT result =
      AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN | ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, L".jar", L"open", command, &size);
  if (FAILED(result) || command[0] == L'\0') {
    app::log::Write("wizard", L".jar association: none (" + app::log::ErrorText(static_cast<unsigned long>(result)) + L")");
    throw velmora::Failure(velmora::FailureKind::kFailed, L".jar dosyalarını açan bir program tanımlı değil",
                           L"AssocQueryStringW: " + app::log::ErrorText(static_cast<unsigned long>(result)),
                           static_cast<long>(result));
  }
  app::log::Write("wizard", std::wstring(L".jar opens with: ") + command);
  return command;
}

}  // namespace platform
