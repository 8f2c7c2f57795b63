#include "platform/http_proxy.h"

#include <windows.h>

#include <winhttp.h>

#include "base/log.h"
#include "platform/desktop.h"
#include "platform/settings.h"

namespace platform {
namespace {

// Takes a string WinHTTP allocated, and frees it.
std::wstring Take(LPWSTR text) {
  if (!text) return {};
  std::wstring value = text;
  GlobalFree(text);
  return value;
}

class WindowsProxyLookup final : public rules::ProxyLookup {
 public:
  std::optional<rules::ProxySettings> UserSettings() override {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
      app::log::Write("download", L"the user's Internet settings could not be read (error " +
                                      std::to_wstring(GetLastError()) + L")");
      return std::nullopt;
    }
    rules::ProxySettings settings;
    settings.auto_detect = config.fAutoDetect != FALSE;
    settings.script_url = Take(config.lpszAutoConfigUrl);
    settings.proxy = Take(config.lpszProxy);
    settings.bypass = Take(config.lpszProxyBypass);
    return settings;
  }

  std::optional<std::wstring> ScriptAnswer(const std::wstring& url, const rules::ProxySettings& user) override {
    HINTERNET session = WinHttpOpen(L"VelmoraSetup", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return std::nullopt;
    // Detection and the script's download end in bounded time on a network without them.
    WinHttpSetTimeouts(session, 5000, 5000, 5000, 10000);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!user.script_url.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = user.script_url.c_str();
    }
    if (user.auto_detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const BOOL answered = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info);
    const DWORD error = answered ? 0 : GetLastError();
    WinHttpCloseHandle(session);
    if (!answered) {
      app::log::Write("download", std::wstring(L"proxy: ") +
                                      (user.script_url.empty() ? L"automatic detection" : L"the configuration script") +
                                      L" gave no answer (error " + std::to_wstring(error) + L")");
      return std::nullopt;
    }
    std::wstring proxy = Take(info.lpszProxy);
    Take(info.lpszProxyBypass);
    return info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? proxy : std::wstring();
  }

  std::optional<rules::ProxySettings> MachineSettings() override {
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetDefaultProxyConfiguration(&info)) {
      app::log::Write("download", L"the machine's WinHTTP proxy setting could not be read (error " +
                                      std::to_wstring(GetLastError()) + L")");
      return std::nullopt;
    }
    rules::ProxySettings settings;
    settings.proxy = Take(info.lpszProxy);
    settings.bypass = Take(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) settings.proxy.clear();
    return settings;
  }
};

}  // namespace

rules::ProxyRoute FindProxy(const std::wstring& url, const std::wstring& scheme, const std::wstring& host) {
  WindowsProxyLookup lookup;
  const rules::ProxyRoute route =
      rules::ChooseProxy(Setting(L"Download", L"Proxy"), HasVisibleDesktop(), url, scheme, host, lookup);
  app::log::Write("download", route.Direct() ? L"proxy: none for " + host + L" (" + route.source + L")"
                                             : L"proxy: " + route.server + L" for " + host + L" (" + route.source + L")");
  return route;
}

}  // namespace platform
