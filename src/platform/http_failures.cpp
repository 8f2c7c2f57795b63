// The failures of an exchange: a WinHTTP error told in the user's words, a stall, a cancel.
#include "platform/http_client.h"

#include <cstdio>
#include <new>

#include "base/log.h"
#include "rules/proxy_rules.h"

namespace platform {
namespace {

// The Windows version as the system itself reports it (GetVersionEx lies to a program without a
// manifest entry for the newest Windows).
void WindowsVersion(unsigned* major, unsigned* minor) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{sizeof info};
  *major = *minor = 0;
  if (get && get(&info) == 0) *major = info.dwMajorVersion, *minor = info.dwMinorVersion;
}

}  // namespace

void HttpClient::AskForModernTls(HINTERNET session, bool secure) {
  // TLS 1.3 where Windows knows it, else TLS 1.2: a Windows 7 left to its default offers TLS 1.0 only.
  DWORD both = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &both, sizeof both)) return;
  DWORD tls12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &tls12, sizeof tls12)) return;
  const DWORD error = GetLastError();
  if (!tls_advice_.empty()) return;
  unsigned major = 0, minor = 0;
  WindowsVersion(&major, &minor);
  tls_advice_ = rules::TlsUpdateAdvice(major, minor);
  app::log::Write("download", L"WinHTTP refused TLS 1.2 (WINHTTP_OPTION_SECURE_PROTOCOLS, error " +
                                  std::to_wstring(error) + L") on Windows " + std::to_wstring(major) + L"." +
                                  std::to_wstring(minor) + L"; " + (secure ? L"going on with Windows' default" : L"not needed for plain HTTP"));
}

void HttpClient::ThrowProxyFailure(const std::wstring& reason, long code) {
  throw velmora::Failure(velmora::FailureKind::kNetwork, reason, L"proxy from " + proxy_.source, code).WithCause("proxy");
}

void HttpClient::ThrowCanceled() {
  throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
}

void HttpClient::ThrowLastError(const wchar_t* what, DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
  ThrowIfCanceled();
  // A time-out that comes when the transfer has also stalled is told as the stall.
  if (StalledNow()) ThrowStalled();
  const std::wstring code = L" (" + std::wstring(what) + L", hata " + std::to_wstring(error) + L")";
  if (!proxy_.Direct()) {
    // Through a proxy, WinHTTP connects to the proxy, not to the server: these are the proxy's.
    switch (error) {
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        ThrowProxyFailure(L"Proxy sunucusunun adı çözümlenemedi: " + proxy_.server + code, static_cast<long>(error));
      case ERROR_WINHTTP_CANNOT_CONNECT:
      case WSAECONNREFUSED:
        ThrowProxyFailure(L"Proxy sunucusuna bağlanılamadı: " + proxy_.server + code, static_cast<long>(error));
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      case ERROR_WINHTTP_SECURE_FAILURE:
        // The tunnel to an https server: a proxy that answers CONNECT with anything but 200 leaves no
        // secure channel to build (Windows hands a 407 back as the answer, see ReadAnswer; other
        // refusals end here). A Windows without TLS 1.2 fails the same way: its advice comes first.
        if (!tls_advice_.empty()) break;
        ThrowProxyFailure(L"Proxy sunucusu " + proxy_.server +
                              L" sunucuya güvenli bağlantı tünelini açmadı (CONNECT isteğini reddetti ya da kullanıcı "
                              L"adı ve parola istedi)" + code,
                          static_cast<long>(error));
    }
  }
  std::wstring text;
  velmora::FailureKind kind = velmora::FailureKind::kNetwork;
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      text = L"Sunucunun adı çözümlenemedi: " + host_;
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      text = L"Sunucuya bağlanılamadı: " + host_;
      break;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:
      text = L"Sunucu zamanında yanıt vermedi (zaman aşımı)";
      kind = velmora::FailureKind::kTransient;
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      text = L"Sunucuyla bağlantı koptu";
      kind = velmora::FailureKind::kTransient;
      break;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE:
      text = L"Bağlantı kapatıldı";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      text = L"Sunucunun yanıtı anlaşılamadı";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      text = L"Sunucunun güvenlik sertifikası doğrulanamadı; güvenli bağlantı kurulmadı: " + host_;
      // A Windows that cannot speak TLS 1.2 fails here with a server that asks for it.
      if (!tls_advice_.empty()) text += L". " + tls_advice_;
      break;
    default:
      text = L"İstek başarısız oldu";
      break;
  }
  throw velmora::Failure(kind, text + code, proxy_.Direct() ? L"" : L"through proxy " + proxy_.server, static_cast<long>(error));
}

bool HttpClient::StalledNow() const {
  return watch_.Stalled(GetTickCount64(), stall_window_ms, stall_min_bytes_per_second);
}

void HttpClient::ThrowStalled() {
  wchar_t text[256];
  swprintf(text, 256, L"İndirme durdu: sunucudan %d saniyedir saniyede %d bayttan az veri geliyor", stall_window_ms / 1000,
           stall_min_bytes_per_second);
  throw velmora::Failure(velmora::FailureKind::kStalled, text);
}

}  // namespace platform
