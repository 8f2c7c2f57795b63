#pragma once
// The proxy of a download, found as Windows finds it (rules/proxy_rules.h): [Download] Proxy, then in
// an interactive run the user's Internet settings (automatic detection and the configuration script
// through WinHttpGetProxyForUrl, then the fixed proxy), then the machine's WinHTTP setting, else none.
// "Interactive" is a run with a visible desktop (platform/desktop.h): a service or SYSTEM has no
// user's settings worth reading.
#include <string>

#include "rules/proxy_rules.h"

namespace platform {

// The proxy for a request to url ("http" or "https" scheme, its host); logs the choice and its source.
// Throws a kRefused velmora::Failure (cause "proxy") when [Download] Proxy is not a proxy's address.
rules::ProxyRoute FindProxy(const std::wstring& url, const std::wstring& scheme, const std::wstring& host);

}  // namespace platform
