#pragma once
// Which proxy the download goes through, decided the way Windows decides it for a service and for a
// person, in this order:
//   1. [Download] Proxy in the settings: "host:port", or "direct" for none;
//   2. in an interactive run, the user's own settings (Internet Options): automatic detection and a
//      configuration script first, then the fixed proxy with its bypass list;
//   3. the machine's WinHTTP setting ("netsh winhttp set proxy"), with its bypass list;
//   4. none: straight to the server.
// A source that names no proxy passes the question on to the next one; a bypass list that takes the
// server's host, or a script that answers DIRECT, ends it with no proxy. What Windows says is read
// through ProxyLookup, asked only for the sources it comes to, so that a detection that takes its time
// (WPAD) runs only where it counts.
#include <optional>
#include <string>

namespace rules {

// A proxy setting as Windows keeps one.
struct ProxySettings {
  bool auto_detect = false;  // the user's "Automatically detect settings"
  std::wstring script_url;   // the user's configuration script (PAC); empty for none
  // Proxies: "host:port", or per scheme "http=host:port;https=host:port"; ";" or blanks between entries.
  std::wstring proxy;
  // Hosts that go straight: "<local>" (a name without a dot), names and addresses with "*" wildcards.
  std::wstring bypass;
};

class ProxyLookup {
 public:
  // The user's settings; nullopt when they cannot be read.
  virtual std::optional<ProxySettings> UserSettings() = 0;
  // What automatic detection and/or the configuration script of the user's settings answer for url: a
  // proxy list ("host:port;host:port"), empty for DIRECT; nullopt when neither gave an answer.
  virtual std::optional<std::wstring> ScriptAnswer(const std::wstring& url, const ProxySettings& user) = 0;
  // The machine's WinHTTP setting; nullopt when it cannot be read.
  virtual std::optional<ProxySettings> MachineSettings() = 0;

 protected:
  ~ProxyLookup() = default;
};

// The proxy chosen for one server.
struct ProxyRoute {
  std::wstring server;  // "host:port"; empty: no proxy
  std::wstring source;  // where the choice came from, for the log
  bool Direct() const { return server.empty(); }
};

// [Download] Proxy as written: not set (empty), "direct" (any case), or "host:port" (a name or IPv4
// address, a port 1-65535). Anything else throws a kRefused velmora::Failure with cause "proxy", its
// Turkish text naming the setting.
struct ProxySetting {
  enum class Kind { kNotSet, kDirect, kServer } kind = Kind::kNotSet;
  std::wstring server;
};
ProxySetting ParseProxySetting(const std::wstring& text);

// The proxy a list names for a scheme ("http" or "https"): the first "scheme=host:port" entry for it,
// else the first entry without a scheme; empty when the list names none for it. An "http://" written
// before a proxy is dropped.
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme);

// Whether a bypass list takes the host (compared without regard to case).
bool Bypassed(const std::wstring& bypass, const std::wstring& host);

// The choice for a request to url (scheme "http" or "https", its host). setting is the raw [Download]
// Proxy value; interactive says whether a person runs the setup in their own session (only then do the
// user's settings count).
ProxyRoute ChooseProxy(const std::wstring& setting, bool interactive, const std::wstring& url,
                       const std::wstring& scheme, const std::wstring& host, ProxyLookup& lookup);

// The Turkish sentence that names the Windows update a PC needs for TLS 1.2 in WinHTTP, by the
// Windows version (6.1: Windows 7 and Server 2008 R2, 6.0: Vista and Server 2008).
std::wstring TlsUpdateAdvice(unsigned major, unsigned minor);

}  // namespace rules
