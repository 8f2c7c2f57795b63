#include "platform/http_client.h"

#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "base/callbacks.h"

namespace platform {
namespace {

// One read takes at most this much. A read of a fast transfer asks for all of it at once: when the
// client's receive buffer is found full (8 KiB in Wine's WinHTTP) the bytes are coming faster than
// they are taken. Such a read waits until it is full; should the line stall in between, the bytes it
// held are asked for again by the retry, so it is kept small.
constexpr DWORD kReadSize = 64 * 1024;
constexpr DWORD kFastAvailable = 8192;

std::wstring LowerAscii(std::wstring s) {
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

std::wstring QueryHeader(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

UINT CodePageOf(const std::wstring& content_type) {
  const std::wstring lower = LowerAscii(content_type);
  const size_t at = lower.find(L"charset=");
  if (at == std::wstring::npos) return CP_ACP;
  std::wstring name = lower.substr(at + 8);
  if (const size_t end = name.find_first_of(L"; "); end != std::wstring::npos) name.resize(end);
  if (!name.empty() && name.front() == L'"') name = name.substr(1, name.find(L'"', 1) - 1);
  if (name == L"utf-8" || name == L"utf8") return CP_UTF8;
  if (name == L"iso-8859-1" || name == L"latin1") return 28591;
  if (name == L"iso-8859-9" || name == L"latin5") return 28599;
  if (name.rfind(L"windows-", 0) == 0) return static_cast<UINT>(_wtoi(name.c_str() + 8));
  if (name == L"us-ascii") return 20127;
  return CP_ACP;
}

std::wstring Decode(const std::string& bytes, UINT code_page) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) code_page = CP_ACP, n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

HttpClient::~HttpClient() {
  std::lock_guard lock(mutex_);
  if (request_) WinHttpCloseHandle(request_);
  if (connection_) WinHttpCloseHandle(connection_);
  if (session_) WinHttpCloseHandle(session_);
  if (cancel_event_) CloseHandle(cancel_event_);
}

std::string HttpClient::EncodeFormLines(const std::vector<std::wstring>& lines) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '&';
    const std::string line = Utf8(lines[i]);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      out += line;
      continue;
    }
    out.append(line, 0, eq + 1);
    for (size_t k = eq + 1; k < line.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(line[k]);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

bool HttpClient::Connected() const {
  std::lock_guard lock(mutex_);
  return session_ || connection_ || request_;
}

void HttpClient::Rearm() {
  ++run_;
  disconnected_ = false;
  ResetEvent(cancel_event_);
}

namespace {

struct HandlesToClose {
  HINTERNET request, connection, session;
};

// Closes a cancelled request's handles off the caller's thread: Wine's WinHttpCloseHandle can wait for
// a read that another thread has blocked in until that read times out, and the caller is the window.
DWORD WINAPI CloseHandlesAside(void* parameter) {
  const auto* handles = static_cast<HandlesToClose*>(parameter);
  if (handles->request) WinHttpCloseHandle(handles->request);
  if (handles->connection) WinHttpCloseHandle(handles->connection);
  if (handles->session) WinHttpCloseHandle(handles->session);
  delete handles;
  return 0;
}

}  // namespace

void HttpClient::Disconnect() {
  const bool own_thread = GetCurrentThreadId() == request_thread_;
  if (own_thread) {
    CloseHandles(true);
    return;
  }
  // From another thread it is a cancel: the request in flight (or about to start), or a pause before a
  // retry, must end. Closing a handle that the blocked call uses makes that call fail.
  disconnected_ = true;
  SetEvent(cancel_event_);
  auto* handles = new HandlesToClose{};
  {
    std::lock_guard lock(mutex_);
    *handles = {request_, connection_, session_};
    request_ = connection_ = session_ = nullptr;
  }
  if (!handles->request && !handles->connection && !handles->session) {
    delete handles;
    return;
  }
  if (HANDLE thread = CreateThread(nullptr, 0, &CloseHandlesAside, handles, 0, nullptr)) {
    CloseHandle(thread);
  } else {
    CloseHandlesAside(handles);
  }
}

void HttpClient::CloseHandles(bool report) {
  HINTERNET request, connection, session;
  {
    std::lock_guard lock(mutex_);
    request = request_, connection = connection_, session = session_;
    request_ = connection_ = session_ = nullptr;
  }
  if (!request && !connection && !session) return;
  if (report && on_status) on_status(L"Disconnecting.");
  // Closing a handle that a blocked call on another thread uses makes that call fail: WinHTTP's way of
  // cancelling a synchronous request.
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  // WinHTTP does not report the close of its connection everywhere (Wine never does); the client does.
  if (report && on_status) on_status(L"Disconnected.");
}

void HttpClient::Keep(HINTERNET& slot, HINTERNET handle) {
  std::lock_guard lock(mutex_);
  if (disconnected_) {
    WinHttpCloseHandle(handle);
    throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
  }
  slot = handle;
}

void HttpClient::ThrowLastError(const wchar_t* what, DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
  if (disconnected_) throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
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

void CALLBACK HttpClient::StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                         DWORD length) {
  // WinHTTP calls this from inside its own frames: nothing may leave it.
  app::CallbackBoundary("http.status", [&] { OnStatus(handle, context, status, info, length); });
}

void HttpClient::OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  auto* self = reinterpret_cast<HttpClient*>(context);
  if (!self || !self->on_status) return;
  const std::wstring detail = info ? std::wstring(static_cast<const wchar_t*>(info)) : std::wstring();
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_RESOLVING_NAME:
      self->on_status(L"Resolving hostname " + detail + L".");
      break;
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
      self->on_status(L"Connecting to " + detail + L".");
      break;
    case WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER:
      self->on_status(L"Connected.");
      break;
  }
}

void HttpClient::Request(const std::wstring& method, const std::wstring& url, const std::string& payload,
                         const std::wstring& payload_type, const std::function<void(const char*, size_t)>& sink,
                         std::wstring* answer_content_type, const Resume* resume) {
  CloseHandles(false);  // a connection left from an earlier request
  if (disconnected_) throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
  content_length_ = -1;
  last_status_ = 0;
  etag_.clear(), last_modified_.clear();
  request_thread_ = GetCurrentThreadId();
  if (!resume) BeginTransfer();

  URL_COMPONENTSW parts{sizeof parts};
  wchar_t host[256] = {}, path[2048] = {}, extra[2048] = {};
  parts.lpszHostName = host, parts.dwHostNameLength = ARRAYSIZE(host);
  parts.lpszUrlPath = path, parts.dwUrlPathLength = ARRAYSIZE(path);
  parts.lpszExtraInfo = extra, parts.dwExtraInfoLength = ARRAYSIZE(extra);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    throw velmora::Failure(velmora::FailureKind::kNetwork, L"Geçersiz indirme adresi: " + url);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  host_ = std::wstring(host) + L":" + std::to_wstring(parts.nPort);
  const std::wstring object = std::wstring(path) + extra;

  HINTERNET session = WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) ThrowLastError(L"WinHttpOpen", GetLastError());
  {
    std::lock_guard lock(mutex_);
    session_ = session;
  }
  // A blocked receive never outlasts the stall rule by much: on total silence the rule, not the
  // receive time-out, ends the transfer.
  int receive = receive_timeout_ms, connect = connect_timeout_ms;
  const uint64_t until_stall = watch_.MsUntilStall(GetTickCount64(), stall_window_ms, stall_min_bytes_per_second);
  if (until_stall + 500 < static_cast<uint64_t>(receive)) receive = static_cast<int>(until_stall + 500);
  if (until_stall + 500 < static_cast<uint64_t>(connect)) connect = static_cast<int>(until_stall + 500);
  WinHttpSetTimeouts(session, resolve_timeout_ms, connect, send_timeout_ms, receive);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
  WinHttpSetOption(session, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  WinHttpSetStatusCallback(session, &HttpClient::StatusCallback,
                           WINHTTP_CALLBACK_FLAG_RESOLVE_NAME | WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);

  HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
  if (!connection) ThrowLastError(L"WinHttpConnect", GetLastError());
  Keep(connection_, connection);
  // WINHTTP_FLAG_SECURE is all TLS needs: the certificate checks stay as WinHTTP makes them.
  HINTERNET request = WinHttpOpenRequest(connection, method.c_str(), object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) ThrowLastError(L"WinHttpOpenRequest", GetLastError());
  Keep(request_, request);
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);

  std::wstring headers = L"Accept: " + accept + L"\r\nContent-Type: " +
                         (payload_type.empty() ? content_type : payload_type) + L"\r\n";
  const bool ask_rest = resume && resume->from > 0 && !resume->validator.empty();
  if (ask_rest)
    headers += L"Range: bytes=" + std::to_wstring(resume->from) + L"-\r\nIf-Range: " + resume->validator + L"\r\n";
  if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L),
                          payload.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(payload.data()),
                          static_cast<DWORD>(payload.size()), static_cast<DWORD>(payload.size()), 0))
    ThrowLastError(L"WinHttpSendRequest", GetLastError());
  if (!WinHttpReceiveResponse(request, nullptr)) ThrowLastError(L"WinHttpReceiveResponse", GetLastError());

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    ThrowLastError(L"WinHttpQueryHeaders", GetLastError());
  last_status_ = status;
  int64_t declared = -1;  // the length of this answer's body
  const std::wstring length_text = QueryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length_text.empty()) {
    wchar_t* end = nullptr;
    const long long length = wcstoll(length_text.c_str(), &end, 10);
    if (end && *end == L'\0' && length >= 0) declared = length;
  }
  if (answer_content_type) *answer_content_type = QueryHeader(request, WINHTTP_QUERY_CONTENT_TYPE);
  const std::wstring etag = QueryHeader(request, WINHTTP_QUERY_ETAG);
  if (!etag.empty() && etag.rfind(L"W/", 0) != 0) etag_ = etag;  // If-Range takes only a strong ETag
  last_modified_ = QueryHeader(request, WINHTTP_QUERY_LAST_MODIFIED);
  const std::wstring reason = QueryHeader(request, WINHTTP_QUERY_STATUS_TEXT);
  if (status >= 300 && status < 400) {
    throw velmora::Failure(velmora::FailureKind::kNetwork, L"Sunucu isteği başka bir adrese yönlendirdi (HTTP " +
                                                               std::to_wstring(status) + L" " + reason + L"): " +
                                                               QueryHeader(request, WINHTTP_QUERY_LOCATION));
  }
  int64_t start = 0;
  bool short_of_total = false;
  if (status == 206 && ask_rest) {
    // "bytes <first>-<last>/<total>": the rest must start where the file ends.
    const std::wstring range = QueryHeader(request, WINHTTP_QUERY_CONTENT_RANGE);
    long long first = -1, last = -1, total = -1;
    if (swscanf(range.c_str(), L"bytes %lld-%lld/%lld", &first, &last, &total) != 3 || first != resume->from ||
        last < first || (declared >= 0 && declared != last - first + 1))
      throw velmora::Failure(velmora::FailureKind::kNetwork, L"Sunucunun kısmi yanıtı istenen aralıkla uyuşmuyor: " + range);
    start = first;
    if (declared < 0) declared = last - first + 1;
    content_length_ = total;
    // A range that ends short of the whole leaves the rest to another try.
    if (total >= 0 && last >= total)
      throw velmora::Failure(velmora::FailureKind::kNetwork, L"Sunucunun kısmi yanıtı dosyanın sonunu aşıyor: " + range);
    short_of_total = total >= 0 && last + 1 < total;
  } else if (status == 200) {
    content_length_ = declared;
  } else {
    const velmora::FailureKind kind =
        status >= 500 && status < 600 ? velmora::FailureKind::kTransient : velmora::FailureKind::kNetwork;
    throw velmora::Failure(kind, L"Sunucu HTTP " + std::to_wstring(status) + L" " + reason + L" yanıtını verdi", L"", status);
  }
  if (resume && resume->on_start) (*resume->on_start)(start);

  std::vector<char> buffer(kReadSize);
  int64_t total = 0;
  for (;;) {
    // Asking what is available first returns as soon as some bytes have come, so progress follows the
    // transfer and the stall rule is looked at often (a plain read waits to fill the whole buffer).
    // While the bytes come faster than they are taken (a full receive buffer is waiting), one read
    // takes many buffers at once: each call costs more than the copying.
    DWORD available = 0, got = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) ThrowLastError(L"WinHttpQueryDataAvailable", GetLastError());
    if (disconnected_) throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
    if (available == 0) break;
    const DWORD want = available >= kFastAvailable || available > buffer.size() ? static_cast<DWORD>(buffer.size())
                                                                                : available;
    if (!WinHttpReadData(request, buffer.data(), want, &got)) ThrowLastError(L"WinHttpReadData", GetLastError());
    if (disconnected_) throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
    if (got == 0) break;
    if (declared >= 0 && total + got > declared) {
      throw velmora::Failure(velmora::FailureKind::kTooLarge, L"Sunucu bildirdiği " + std::to_wstring(declared) + L" bayttan fazlasını gönderdi");
    }
    sink(buffer.data(), got);
    total += got;
    const uint64_t now = GetTickCount64();
    moved_ += got;  // bytes received in the whole transfer, also those of a try that started over
    watch_.Add(now, moved_);
    if (watch_.Stalled(now, stall_window_ms, stall_min_bytes_per_second)) ThrowStalled();
    if (on_work) on_work(start + total);
  }
  // A connection that closes early looks like a normal end of the body to WinHTTP on some systems.
  if (declared >= 0 && total != declared) {
    throw velmora::Failure(velmora::FailureKind::kTransient, L"Sunucu " + std::to_wstring(declared) + L" baytın yalnızca " + std::to_wstring(total) +
                        L" baytını gönderdi; bağlantı erken kapandı");
  }
  if (short_of_total) {
    throw velmora::Failure(velmora::FailureKind::kTransient, L"Sunucu dosyanın yalnızca " + std::to_wstring(start + total) + L". bayta kadarki bölümünü gönderdi");
  }
}

void HttpClient::BeginTransfer() {
  watch_.Start(GetTickCount64());
  moved_ = 0;
}

void HttpClient::GetFrom(const std::wstring& url, int64_t from, const std::wstring& validator,
                         const std::function<void(int64_t start)>& on_start,
                         const std::function<void(const char*, size_t)>& sink) {
  Resume resume{from, validator, &on_start};
  Request(L"GET", url, {}, {}, sink, nullptr, &resume);
}

std::wstring HttpClient::Validator() const { return !etag_.empty() ? etag_ : last_modified_; }

void HttpClient::Pause(int ms) {
  const uint64_t until = GetTickCount64() + static_cast<uint64_t>(ms > 0 ? ms : 0);
  for (;;) {
    const uint64_t now = GetTickCount64();
    if (watch_.Stalled(now, stall_window_ms, stall_min_bytes_per_second)) ThrowStalled();
    if (now >= until) return;
    uint64_t wait = until - now;
    const uint64_t stall = watch_.MsUntilStall(now, stall_window_ms, stall_min_bytes_per_second);
    if (stall + 1 < wait) wait = stall + 1;
    if (WaitForSingleObject(cancel_event_, static_cast<DWORD>(wait)) == WAIT_OBJECT_0 || disconnected_)
      throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
  }
}

std::wstring HttpClient::GetText(const std::wstring& url) {
  std::string body;
  std::wstring type;
  Request(L"GET", url, {}, {}, [&](const char* p, size_t n) { body.append(p, n); }, &type);
  return Decode(body, CodePageOf(type));
}

std::wstring HttpClient::PostForm(const std::wstring& url, const std::vector<std::wstring>& lines) {
  std::string body;
  std::wstring type;
  Request(L"POST", url, EncodeFormLines(lines), L"application/x-www-form-urlencoded",
          [&](const char* p, size_t n) { body.append(p, n); }, &type);
  return Decode(body, CodePageOf(type));
}

}  // namespace platform
