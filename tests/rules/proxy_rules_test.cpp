#include "rules/proxy_rules.h"

#include <gtest/gtest.h>

#include "rules/desktop_rules.h"
#include "rules/failure.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// What Windows would say, and which of it the choice asked for.
struct FakeLookup : rules::ProxyLookup {
  std::optional<rules::ProxySettings> user, machine;
  std::optional<std::wstring> script;
  std::vector<std::string> asked;
  std::optional<rules::ProxySettings> UserSettings() override {
    asked.push_back("user");
    return user;
  }
  std::optional<std::wstring> ScriptAnswer(const std::wstring&, const rules::ProxySettings&) override {
    asked.push_back("script");
    return script;
  }
  std::optional<rules::ProxySettings> MachineSettings() override {
    asked.push_back("machine");
    return machine;
  }
};

rules::ProxySettings Fixed(const wchar_t* proxy, const wchar_t* bypass = L"") {
  rules::ProxySettings settings;
  settings.proxy = proxy;
  settings.bypass = bypass;
  return settings;
}

rules::ProxySettings Detecting(const wchar_t* script_url, const wchar_t* fallback = L"") {
  rules::ProxySettings settings = Fixed(fallback);
  settings.auto_detect = true;
  settings.script_url = script_url;
  return settings;
}

}  // namespace

TEST(ProxyRules, TheFirstSourceThatNamesAProxyWins) {
  const struct Case {
    const char* name;
    const wchar_t* setting;
    bool interactive;
    std::optional<rules::ProxySettings> user, machine;
    std::optional<std::wstring> script;
    const wchar_t* host;
    const wchar_t* server;  // "" : direct
    const char* source;     // a part of the logged source
    std::vector<std::string> asked;
  } cases[] = {
      {"setting wins over everything", L"10.0.0.5:8080", true, Fixed(L"u:1"), Fixed(L"m:1"), L"s:1", L"h", L"10.0.0.5:8080",
       "[Download] Proxy", {}},
      {"direct in the setting asks nobody", L" DIRECT ", true, Fixed(L"u:1"), Fixed(L"m:1"), {}, L"h", L"",
       "Proxy=direct", {}},
      {"user's script answers", L"", true, Detecting(L"http://wpad/p.pac"), Fixed(L"m:1"), L"pac:3128; pac2:3128",
       L"h", L"pac:3128", "configuration script http://wpad/p.pac", {"user", "script"}},
      {"user's script answers DIRECT", L"", true, Detecting(L""), Fixed(L"m:1"), L"", L"h", L"",
       "automatic detection (DIRECT)", {"user", "script"}},
      {"no detection answer: the user's fixed proxy", L"", true, Detecting(L"", L"u:8080"), Fixed(L"m:1"), {}, L"h",
       L"u:8080", "user's Internet settings", {"user", "script"}},
      {"user's fixed proxy", L"", true, Fixed(L"u:8080"), Fixed(L"m:1"), {}, L"h", L"u:8080", "user's Internet",
       {"user"}},
      {"user's bypass list", L"", true, Fixed(L"u:8080", L"<local>;*.saglik.local"), Fixed(L"m:1"), {},
       L"paket.saglik.local", L"", "bypass list", {"user"}},
      {"user names none: the machine's", L"", true, Fixed(L""), Fixed(L"m:3128"), {}, L"h", L"m:3128",
       "machine's WinHTTP", {"user", "machine"}},
      {"user's settings unreadable: the machine's", L"", true, std::nullopt, Fixed(L"m:3128"), {}, L"h", L"m:3128",
       "machine's WinHTTP", {"user", "machine"}},
      {"not interactive: the user's are never read", L"", false, Fixed(L"u:8080"), Fixed(L"m:3128"), L"pac:1", L"h",
       L"m:3128", "machine's WinHTTP", {"machine"}},
      {"machine's bypass list", L"", false, {}, Fixed(L"m:3128", L"10.*"), {}, L"10.1.2.3", L"", "bypass list",
       {"machine"}},
      {"nothing anywhere: direct", L"", false, {}, Fixed(L""), {}, L"h", L"", "no proxy", {"machine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLookup lookup;
    lookup.user = c.user, lookup.machine = c.machine, lookup.script = c.script;
    const rules::ProxyRoute route = rules::ChooseProxy(c.setting, c.interactive, L"http://h/x", L"http", c.host, lookup);
    EXPECT_EQ(Narrow(route.server), Narrow(c.server));
    EXPECT_NE(Narrow(route.source).find(c.source), std::string::npos) << Narrow(route.source);
    EXPECT_EQ(lookup.asked, c.asked);
  }
}

TEST(ProxyRules, ListsAndBypassListsAreReadAsWindowsWritesThem) {
  EXPECT_EQ(rules::ProxyForScheme(L"http=a:80;https=b:443", L"https"), L"b:443");
  EXPECT_EQ(rules::ProxyForScheme(L"http=a:80;https=b:443", L"http"), L"a:80");
  EXPECT_EQ(rules::ProxyForScheme(L"ftp=f:21 c:8080", L"https"), L"c:8080");
  EXPECT_EQ(rules::ProxyForScheme(L"http=a:80", L"https"), L"");  // none for https: straight
  EXPECT_EQ(rules::ProxyForScheme(L"http://vekil:3128", L"http"), L"vekil:3128");
  EXPECT_EQ(rules::ProxyForScheme(L"", L"http"), L"");

  EXPECT_TRUE(rules::Bypassed(L"<local>", L"paketsunucu"));
  EXPECT_FALSE(rules::Bypassed(L"<local>", L"paket.saglik.gov.tr"));
  EXPECT_TRUE(rules::Bypassed(L"*.Saglik.Local; 192.168.*", L"PAKET.saglik.local"));
  EXPECT_TRUE(rules::Bypassed(L"*.saglik.local,192.168.*", L"192.168.1.20"));
  EXPECT_FALSE(rules::Bypassed(L"*.saglik.local", L"saglik.local.example.com"));
  EXPECT_FALSE(rules::Bypassed(L"<-loopback>", L"127.0.0.1"));
  EXPECT_FALSE(rules::Bypassed(L"", L"h"));
}

TEST(ProxyRules, AProxySettingThatIsNoHostAndPortIsRefusedWithTheCauseProxy) {
  EXPECT_EQ(rules::ParseProxySetting(L"").kind, rules::ProxySetting::Kind::kNotSet);
  EXPECT_EQ(rules::ParseProxySetting(L"Direct").kind, rules::ProxySetting::Kind::kDirect);
  EXPECT_EQ(rules::ParseProxySetting(L"vekil.saglik.local:3128").server, L"vekil.saglik.local:3128");
  for (const wchar_t* bad : {L"vekil", L"vekil:", L":8080", L"vekil:0", L"vekil:65536", L"vekil:80x", L"http://vekil:80",
                             L"vekil:8080;x:1", L"ve kil:80", L"-x:80"}) {
    SCOPED_TRACE(Narrow(bad));
    try {
      rules::ParseProxySetting(bad);
      ADD_FAILURE() << "taken";
    } catch (const velmora::Failure& e) {
      EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
      EXPECT_EQ(e.Cause(), "proxy");
      EXPECT_NE(e.UserText().find(L"Proxy ayarı"), std::wstring::npos);
    }
  }
}

TEST(ProxyRules, TheTlsAdviceNamesTheUpdateThisWindowsNeeds) {
  EXPECT_NE(rules::TlsUpdateAdvice(6, 1).find(L"KB3140245"), std::wstring::npos);  // Windows 7
  EXPECT_NE(rules::TlsUpdateAdvice(6, 2).find(L"KB3140245"), std::wstring::npos);  // Server 2012
  EXPECT_NE(rules::TlsUpdateAdvice(6, 0).find(L"KB4019276"), std::wstring::npos);
  EXPECT_EQ(rules::TlsUpdateAdvice(10, 0).find(L"KB"), std::wstring::npos);
}

TEST(DesktopRules, ARunNobodySeesIsToldApartFromOneAPersonWatches) {
  const struct {
    rules::DesktopFacts facts;
    const char* reason;  // nullptr: visible
  } cases[] = {
      {{false, 1, true, false}, nullptr},
      {{false, 2, true, false}, nullptr},        // a remote desktop session
      {{false, 0, true, false}, "session 0"},    // a service, a deployment agent
      {{false, 1, false, false}, "window station"},
      {{false, 1, true, true}, "SYSTEM"},        // SYSTEM even in a user's session (psexec -s -i)
      {{true, 1, true, false}, "VELMORA_NO_DESKTOP"},
  };
  for (const auto& c : cases) {
    const auto reason = rules::NoDesktopReason(c.facts);
    if (!c.reason) {
      EXPECT_FALSE(reason.has_value()) << Narrow(*reason);
      continue;
    }
    ASSERT_TRUE(reason.has_value()) << c.reason;
    EXPECT_NE(Narrow(*reason).find(c.reason), std::string::npos) << Narrow(*reason);
  }
}
