#include "rules/proxy_rules.h"

#include <vector>

#include "rules/failure.h"
#include "rules/text_rules.h"

namespace rules {
namespace {

bool IsSeparator(wchar_t c) { return c == L';' || c == L' ' || c == L'\t' || c == L',' || c == L'\r' || c == L'\n'; }

std::vector<std::wstring> Entries(const std::wstring& list) {
  std::vector<std::wstring> entries;
  std::wstring current;
  for (const wchar_t c : list) {
    if (IsSeparator(c)) {
      if (!current.empty()) entries.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(current);
  return entries;
}

std::wstring WithoutScheme(const std::wstring& text) {
  for (const wchar_t* prefix : {L"http://", L"https://"}) {
    if (StartsWithNoCase(text, prefix)) return text.substr(std::wstring(prefix).size());
  }
  return text;
}

// "*" stands for any run of characters; everything else matches itself without regard to case.
bool Matches(std::wstring_view pattern, std::wstring_view text) {
  size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && FoldLetter(pattern[p]) == FoldLetter(text[t])) {
      ++p, ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool IsHostCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' ||
         c == L'_';
}

}  // namespace

ProxySetting ParseProxySetting(const std::wstring& text) {
  const std::wstring value(TrimBlanks(text));
  if (value.empty()) return {};
  if (EqualsNoCase(value, L"direct")) return {ProxySetting::Kind::kDirect, L""};
  const size_t colon = value.rfind(L':');
  bool good = colon != std::wstring::npos && colon > 0 && colon + 1 < value.size() && colon + 6 >= value.size();
  unsigned long port = 0;
  for (size_t i = 0; good && i < colon; ++i) good = IsHostCharacter(value[i]);
  for (size_t i = colon + 1; good && i < value.size(); ++i) {
    good = value[i] >= L'0' && value[i] <= L'9';
    port = port * 10 + static_cast<unsigned long>(value[i] - L'0');
  }
  if (!good || port == 0 || port > 65535 || value.front() == L'.' || value.front() == L'-')
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           L"VelmoraSetup.ini dosyasının [Download] bölümündeki Proxy ayarı anlaşılamadı: \"" + value +
                               L"\" (sunucu:port, örneğin 10.0.0.5:8080, ya da direct olmalı)")
        .WithCause("proxy");
  return {ProxySetting::Kind::kServer, value};
}

std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme) {
  std::wstring plain;
  for (const std::wstring& entry : Entries(list)) {
    const size_t eq = entry.find(L'=');
    if (eq == std::wstring::npos) {
      if (plain.empty()) plain = WithoutScheme(entry);
    } else if (EqualsNoCase(std::wstring_view(entry).substr(0, eq), scheme)) {
      return WithoutScheme(entry.substr(eq + 1));
    }
  }
  return plain;
}

bool Bypassed(const std::wstring& bypass, const std::wstring& host) {
  for (const std::wstring& entry : Entries(bypass)) {
    if (EqualsNoCase(entry, L"<local>")) {
      if (host.find(L'.') == std::wstring::npos) return true;
      continue;
    }
    if (entry.front() == L'<') continue;  // another marker Windows knows ("<-loopback>")
    if (Matches(WithoutScheme(entry), host)) return true;
  }
  return false;
}

ProxyRoute ChooseProxy(const std::wstring& setting, bool interactive, const std::wstring& url,
                       const std::wstring& scheme, const std::wstring& host, ProxyLookup& lookup) {
  const ProxySetting own = ParseProxySetting(setting);
  if (own.kind == ProxySetting::Kind::kDirect) return {L"", L"[Download] Proxy=direct"};
  if (own.kind == ProxySetting::Kind::kServer) return {own.server, L"[Download] Proxy setting"};

  // A fixed list with its bypass list: the proxy it names for the scheme, none when the host is
  // bypassed; nullopt when it names none (the next source is asked).
  auto fixed = [&](const ProxySettings& settings, const std::wstring& source) -> std::optional<ProxyRoute> {
    const std::wstring server = ProxyForScheme(settings.proxy, scheme);
    if (server.empty()) return std::nullopt;
    if (Bypassed(settings.bypass, host)) return ProxyRoute{L"", source + L", bypass list takes " + host};
    return ProxyRoute{server, source};
  };

  if (interactive) {
    if (const std::optional<ProxySettings> user = lookup.UserSettings()) {
      if (user->auto_detect || !user->script_url.empty()) {
        const std::wstring how = !user->script_url.empty() ? L"user's configuration script " + user->script_url
                                                           : std::wstring(L"user's automatic detection");
        if (const std::optional<std::wstring> answer = lookup.ScriptAnswer(url, *user)) {
          const std::wstring server = ProxyForScheme(*answer, scheme);
          return {server, how + (server.empty() ? L" (DIRECT)" : L"")};
        }
      }
      if (auto route = fixed(*user, L"user's Internet settings")) return *route;
    }
  }
  if (const std::optional<ProxySettings> machine = lookup.MachineSettings()) {
    if (auto route = fixed(*machine, L"machine's WinHTTP setting")) return *route;
  }
  return {L"", interactive ? L"no proxy in the settings, the user's or the machine's"
                           : L"no proxy in the settings or the machine's (not interactive: the user's are not used)"};
}

std::wstring TlsUpdateAdvice(unsigned major, unsigned minor) {
  if (major == 6 && (minor == 1 || minor == 2))
    return L"Bu Windows'ta TLS 1.2 için KB3140245 güncellemesi gerekiyor (Windows Update ya da Microsoft Update "
           L"Kataloğu'ndan kurulup bilgisayar yeniden başlatılmalı)";
  if (major == 6 && minor == 0)
    return L"Bu Windows'ta TLS 1.2 için KB4019276 güncellemesi gerekiyor (Microsoft Update Kataloğu'ndan kurulup "
           L"bilgisayar yeniden başlatılmalı)";
  return L"Bu Windows TLS 1.2 seçeneğini kabul etmedi; Windows güncellemelerinin kurulması gerekiyor";
}

}  // namespace rules
