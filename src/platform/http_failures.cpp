// The failures of an exchange: a WinHTTP error told in the user's words, a stall, a cancel.
#include "platform/http_client.h"

#include <cstdio>
#include <new>

namespace platform {

void HttpClient::ThrowCanceled() {
  throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
}

void HttpClient::ThrowLastError(const wchar_t* what, DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
  ThrowIfCanceled();
  // A time-out that comes when the transfer has also stalled is told as the stall.
  if (StalledNow()) ThrowStalled();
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
      break;
    default:
      text = L"İstek başarısız oldu";
      break;
  }
  throw velmora::Failure(kind, text + L" (" + what + L", hata " + std::to_wstring(error) + L")", L"", static_cast<long>(error));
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
