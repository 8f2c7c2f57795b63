// The steps of one exchange: open, send, read the status and headers, read the body.
#include "platform/http_client.h"

#include <cstdio>

#include "base/log.h"
#include "platform/http_proxy.h"

namespace platform {
namespace {

// One read takes at most this much. A read of a fast transfer asks for all of it at once: when the
// client's receive buffer is found full (8 KiB in Wine's WinHTTP) the bytes are coming faster than
// they are taken. Such a read waits until it is full; should the line stall in between, the bytes it
// held are asked for again by the retry, so it is kept small.
constexpr DWORD kReadSize = 64 * 1024;
constexpr DWORD kFastAvailable = 8192;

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

// The Content-Length of an answer; -1 when it has none or one that is not a number.
int64_t DeclaredLength(HINTERNET request) {
  const std::wstring text = QueryHeader(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (text.empty()) return -1;
  wchar_t* end = nullptr;
  const long long length = wcstoll(text.c_str(), &end, 10);
  return end && *end == L'\0' && length >= 0 ? length : -1;
}

}  // namespace

struct HttpClient::Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;  // the path and the query
  bool secure = false;
};

struct HttpClient::Answer {
  int64_t declared = -1;        // the length of this answer's body, -1 when not given
  int64_t start = 0;            // where the body starts in the whole file
  bool short_of_total = false;  // a 206 whose range ends before the end of the file
};

void HttpClient::Request(const std::wstring& method, const std::wstring& url, const std::string& payload,
                         const std::wstring& payload_type, const std::function<void(const char*, size_t)>& sink,
                         std::wstring* answer_content_type, const Resume* resume) {
  StartRequest(resume == nullptr);
  const Target target = CrackUrl(url);
  host_ = target.host + L":" + std::to_wstring(target.port);
  if (!proxy_known_) {
    // Once per transfer: its retries go the same way, and a detection that takes its time runs once.
    proxy_ = FindProxy(url, target.secure ? L"https" : L"http", target.host);
    proxy_known_ = true;
  }
  const HINTERNET request = OpenRequest(OpenSession(target.secure), method, target);
  const Resume* ask_rest = resume && resume->from > 0 && !resume->validator.empty() ? resume : nullptr;
  Send(request, payload, payload_type, ask_rest);
  const Answer answer = ReadAnswer(request, ask_rest, answer_content_type);
  if (resume && resume->on_start) (*resume->on_start)(answer.start);
  ReadBody(request, answer, sink);
}

unsigned HttpClient::ProbeFirstByte(const std::wstring& url) {
  StartRequest(true);
  const Target target = CrackUrl(url);
  host_ = target.host + L":" + std::to_wstring(target.port);
  proxy_ = FindProxy(url, target.secure ? L"https" : L"http", target.host);
  proxy_known_ = true;
  const HINTERNET request = OpenRequest(OpenSession(target.secure), L"GET", target);
  struct FirstByteOnly {
    bool& flag;
    explicit FirstByteOnly(bool& f) : flag(f) { flag = true; }
    ~FirstByteOnly() { flag = false; }
  } first_byte_only(first_byte_only_);
  Send(request, {}, {}, nullptr);
  ReadAnswer(request, nullptr, nullptr);
  CloseHandles(false);  // the body, whatever its length, is not read
  return last_status_;
}

void HttpClient::StartRequest(bool new_transfer) {
  CloseHandles(false);  // a connection left from an earlier request
  ThrowIfCanceled();
  content_length_ = -1;
  last_status_ = 0;
  etag_.clear(), last_modified_.clear();
  request_thread_ = GetCurrentThreadId();
  if (new_transfer) BeginTransfer();
}

HttpClient::Target HttpClient::CrackUrl(const std::wstring& url) {
  URL_COMPONENTSW parts{sizeof parts};
  wchar_t host[256] = {}, path[2048] = {}, extra[2048] = {};
  parts.lpszHostName = host, parts.dwHostNameLength = ARRAYSIZE(host);
  parts.lpszUrlPath = path, parts.dwUrlPathLength = ARRAYSIZE(path);
  parts.lpszExtraInfo = extra, parts.dwExtraInfoLength = ARRAYSIZE(extra);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    throw velmora::Failure(velmora::FailureKind::kNetwork, L"Geçersiz indirme adresi: " + url);
  return Target{host, parts.nPort, std::wstring(path) + extra, parts.nScheme == INTERNET_SCHEME_HTTPS};
}

HINTERNET HttpClient::OpenSession(bool secure) {
  // The bypass list has been looked at already (rules::ChooseProxy): a named proxy takes every request.
  HINTERNET session =
      proxy_.Direct() ? WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0)
                      : WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy_.server.c_str(),
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) ThrowLastError(L"WinHttpOpen", GetLastError());
  AskForModernTls(session, secure);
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
  return session;
}

HINTERNET HttpClient::OpenRequest(HINTERNET session, const std::wstring& method, const Target& target) {
  HINTERNET connection = WinHttpConnect(session, target.host.c_str(), target.port, 0);
  if (!connection) ThrowLastError(L"WinHttpConnect", GetLastError());
  Keep(connection_, connection);
  // WINHTTP_FLAG_SECURE is all TLS needs: the certificate checks stay as WinHTTP makes them.
  HINTERNET request = WinHttpOpenRequest(connection, method.c_str(), target.object.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         target.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!request) ThrowLastError(L"WinHttpOpenRequest", GetLastError());
  Keep(request_, request);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  return request;
}

void HttpClient::Send(HINTERNET request, const std::string& payload, const std::wstring& payload_type,
                      const Resume* ask_rest) {
  std::wstring headers = L"Accept: " + accept + L"\r\nContent-Type: " +
                         (payload_type.empty() ? content_type : payload_type) + L"\r\n";
  if (first_byte_only_) headers += L"Range: bytes=0-0\r\n";
  if (ask_rest)
    headers += L"Range: bytes=" + std::to_wstring(ask_rest->from) + L"-\r\nIf-Range: " + ask_rest->validator + L"\r\n";
  if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L),
                          payload.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(payload.data()),
                          static_cast<DWORD>(payload.size()), static_cast<DWORD>(payload.size()), 0))
    ThrowLastError(L"WinHttpSendRequest", GetLastError());
  if (!WinHttpReceiveResponse(request, nullptr)) ThrowLastError(L"WinHttpReceiveResponse", GetLastError());
}

HttpClient::Answer HttpClient::ReadAnswer(HINTERNET request, const Resume* ask_rest,
                                          std::wstring* answer_content_type) {
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    ThrowLastError(L"WinHttpQueryHeaders", GetLastError());
  last_status_ = status;
  Answer answer;
  answer.declared = DeclaredLength(request);
  if (answer_content_type) *answer_content_type = QueryHeader(request, WINHTTP_QUERY_CONTENT_TYPE);
  const std::wstring etag = QueryHeader(request, WINHTTP_QUERY_ETAG);
  if (!etag.empty() && etag.rfind(L"W/", 0) != 0) etag_ = etag;  // If-Range takes only a strong ETag
  last_modified_ = QueryHeader(request, WINHTTP_QUERY_LAST_MODIFIED);
  const std::wstring reason = QueryHeader(request, WINHTTP_QUERY_STATUS_TEXT);
  if (status == 407 && !proxy_.Direct()) {
    // The client does not log in to a proxy: a proxy that wants a login is the IT's to open.
    ThrowProxyFailure(L"Proxy sunucusu " + proxy_.server +
                          L" kullanıcı adı ve parola istiyor (HTTP 407); kurulum proxy'de oturum açamaz. Bu bilgisayara "
                          L"proxy'den oturumsuz geçiş tanıyın ya da [Download] Proxy ayarına başka bir proxy yazın",
                      407);
  }
  if (status >= 300 && status < 400) {
    throw velmora::Failure(velmora::FailureKind::kNetwork, L"Sunucu isteği başka bir adrese yönlendirdi (HTTP " +
                                                               std::to_wstring(status) + L" " + reason + L"): " +
                                                               QueryHeader(request, WINHTTP_QUERY_LOCATION));
  }
  if (status == 206 && ask_rest) {
    // "bytes <first>-<last>/<total>": the rest must start where the file ends.
    const std::wstring range = QueryHeader(request, WINHTTP_QUERY_CONTENT_RANGE);
    long long first = -1, last = -1, total = -1;
    if (swscanf(range.c_str(), L"bytes %lld-%lld/%lld", &first, &last, &total) != 3 || first != ask_rest->from ||
        last < first || (answer.declared >= 0 && answer.declared != last - first + 1))
      throw velmora::Failure(velmora::FailureKind::kNetwork, L"Sunucunun kısmi yanıtı istenen aralıkla uyuşmuyor: " + range);
    answer.start = first;
    if (answer.declared < 0) answer.declared = last - first + 1;
    content_length_ = total;
    // A range that ends short of the whole leaves the rest to another try.
    if (total >= 0 && last >= total)
      throw velmora::Failure(velmora::FailureKind::kNetwork, L"Sunucunun kısmi yanıtı dosyanın sonunu aşıyor: " + range);
    answer.short_of_total = total >= 0 && last + 1 < total;
  } else if (status == 200 || (status == 206 && first_byte_only_)) {
    content_length_ = answer.declared;
  } else {
    const velmora::FailureKind kind =
        status >= 500 && status < 600 ? velmora::FailureKind::kTransient : velmora::FailureKind::kNetwork;
    throw velmora::Failure(kind, L"Sunucu HTTP " + std::to_wstring(status) + L" " + reason + L" yanıtını verdi", L"", status);
  }
  return answer;
}

void HttpClient::ReadBody(HINTERNET request, const Answer& answer,
                          const std::function<void(const char*, size_t)>& sink) {
  const int64_t declared = answer.declared;
  std::vector<char> buffer(kReadSize);
  int64_t total = 0;
  for (;;) {
    // Asking what is available first returns as soon as some bytes have come, so progress follows the
    // transfer and the stall rule is looked at often (a plain read waits to fill the whole buffer).
    // While the bytes come faster than they are taken (a full receive buffer is waiting), one read
    // takes many buffers at once: each call costs more than the copying.
    DWORD available = 0, got = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) ThrowLastError(L"WinHttpQueryDataAvailable", GetLastError());
    ThrowIfCanceled();
    if (available == 0) break;
    const DWORD want = available >= kFastAvailable || available > buffer.size() ? static_cast<DWORD>(buffer.size())
                                                                                : available;
    if (!WinHttpReadData(request, buffer.data(), want, &got)) ThrowLastError(L"WinHttpReadData", GetLastError());
    ThrowIfCanceled();
    if (got == 0) break;
    if (declared >= 0 && total + got > declared) {
      throw velmora::Failure(velmora::FailureKind::kTooLarge,
                             L"Sunucu bildirdiği " + std::to_wstring(declared) + L" bayttan fazlasını gönderdi");
    }
    sink(buffer.data(), got);
    total += got;
    const uint64_t now = GetTickCount64();
    moved_ += got;  // bytes received in the whole transfer, also those of a try that started over
    watch_.Add(now, moved_);
    if (watch_.Stalled(now, stall_window_ms, stall_min_bytes_per_second)) ThrowStalled();
    if (on_work) on_work(answer.start + total);
  }
  // A connection that closes early looks like a normal end of the body to WinHTTP on some systems.
  if (declared >= 0 && total != declared) {
    throw velmora::Failure(velmora::FailureKind::kTransient, L"Sunucu " + std::to_wstring(declared) +
                                                                 L" baytın yalnızca " + std::to_wstring(total) +
                                                                 L" baytını gönderdi; bağlantı erken kapandı");
  }
  if (answer.short_of_total) {
    throw velmora::Failure(velmora::FailureKind::kTransient, L"Sunucu dosyanın yalnızca " +
                                                                 std::to_wstring(answer.start + total) +
                                                                 L". bayta kadarki bölümünü gönderdi");
  }
}

}  // namespace platform
