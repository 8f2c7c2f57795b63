#pragma once
// A small HTTP/1.1 client on WinHTTP in synchronous mode, for one request at a time on the download
// worker's thread. HTTP, or HTTPS for an "https://" address (the server's certificate is always
// checked, TLS 1.2 or 1.3 asked for), redirects not followed, cookies kept by WinHTTP. The proxy is
// found at the start of each transfer as Windows finds it (platform/http_proxy.h) and logged; a proxy
// that cannot be reached, refuses the tunnel or asks for a login fails with the cause "proxy" and a
// Turkish reason naming it.
//
// Every failure of the exchange itself (name resolution, connection, time-out, reset, a status other
// than 200, a redirect, a body cut short of its Content-Length, a certificate that fails its check, a
// stalled transfer, a disconnect from another thread) is thrown as a velmora::Failure of one of the kinds
// IsHttpFailure names; anything else (out of memory...) is not. kTransient says another try may succeed.
#include <windows.h>

#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules/failure.h"
#include "rules/proxy_rules.h"
#include "rules/stall_rule.h"

namespace platform {

// Whether a failure is one of the exchange itself (kNetwork, kTransient, kStalled, kCanceled, kTooLarge)
// rather than of the caller's own work.
inline bool IsHttpFailure(const velmora::Failure& failure) {
  switch (failure.Kind()) {
    case velmora::FailureKind::kNetwork:
    case velmora::FailureKind::kTransient:
    case velmora::FailureKind::kStalled:
    case velmora::FailureKind::kCanceled:
    case velmora::FailureKind::kTooLarge:
      return true;
    default:
      return false;
  }
}

class HttpClient {
 public:
  // Request settings. They are read when a request starts.
  std::wstring user_agent = L"Mozilla/3.0 (compatible; Indy Library)";
  std::wstring accept = L"text/html, */*";
  std::wstring content_type = L"text/html";
  // Time-outs in milliseconds: name resolution, connect, send, and each receive (a stalled body ends
  // after receive_timeout_ms without a byte).
  int resolve_timeout_ms = 15000;
  int connect_timeout_ms = 15000;
  int send_timeout_ms = 30000;
  int receive_timeout_ms = 30000;
  // The stall rule (see rules::StallWatch): less than this many bytes a second on average over the window
  // ends the transfer. Defaults: 1 KiB/s over 60 s.
  int stall_window_ms = 60000;
  int stall_min_bytes_per_second = 1024;
  // Pauses before the retries of a transient failure; their number is the number of retries.
  std::vector<int> retry_delays_ms = {2000, 4000, 8000};

  // Notifications, called on the requesting thread.
  // Connection events: "Resolving hostname %s.", "Connecting to %s.", "Connected.", and, when the
  // client closes its connection, "Disconnecting." and "Disconnected.".
  std::function<void(const std::wstring& text)> on_status;
  // Bytes of the body received so far (receive direction only).
  std::function<void(int64_t count)> on_work;

  HttpClient() = default;
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One try of a resumable file transfer; part of a transfer that BeginTransfer started (the stall
  // rule spans all its tries). With from > 0 and a validator (an ETag or a Last-Modified date given
  // by an earlier answer) it asks for the rest of the body, with Range and If-Range. Once the answer's
  // headers are in, on_start gets the offset its body starts at: `from` for a 206 whose Content-Range
  // starts there, 0 when the server sends the whole body again (a 200). Progress counts the bytes of
  // the whole file.
  void BeginTransfer();
  void GetFrom(const std::wstring& url, int64_t from, const std::wstring& validator,
               const std::function<void(int64_t start)>& on_start,
               const std::function<void(const char*, size_t)>& sink);
  // What the last answer offered for resuming: its strong ETag, else its Last-Modified date; empty
  // when it offered neither.
  std::wstring Validator() const;
  // The status code of the last answer (0 before one came).
  unsigned LastStatus() const { return last_status_; }
  // The proxy the current transfer goes through (empty server: none) and where it came from.
  const rules::ProxyRoute& Proxy() const { return proxy_; }
  // Waits before a retry: returns after ms, throws a kCanceled failure at once on a disconnect from
  // another thread, and a kStalled one when the stall rule fires first.
  void Pause(int ms);
  // GET; the body decoded by the charset the answer declares (UTF-8, or a Windows/ISO code page; the
  // ANSI code page when none is declared).
  std::wstring GetText(const std::wstring& url);
  // POST of form-field lines ("name=value"): each value after the first "=" is percent-encoded (UTF-8),
  // the name is sent as it is, pairs joined with "&"; content type application/x-www-form-urlencoded.
  std::wstring PostForm(const std::wstring& url, const std::vector<std::wstring>& lines);

  // Asks for the first byte only (GET with "Range: bytes=0-0"), through the proxy a transfer to url would
  // take and over the same TLS, and reads no body: whether the address answers, as a check before a
  // download (/preflight). Returns the status: 206, or 200 from a server that ignores ranges. Throws like
  // a transfer otherwise (another status, a redirect, the proxy, the network), without retries.
  unsigned ProbeFirstByte(const std::wstring& url);
  // The length of the whole body the current answer belongs to: its Content-Length, or for a 206 the
  // total of its Content-Range; -1 when there is none.
  int64_t ContentLength() const { return content_length_.load(); }

  bool Connected() const;
  // Closes the connection. Safe from another thread while a request runs: the request then fails with
  // failure. Reports "Disconnecting." and "Disconnected." on the calling thread when it closed
  // anything and the caller is the requesting thread.
  void Disconnect();
  // Clears a disconnect left from an earlier run; called by the owner before a new request is handed
  // to a worker, so that a disconnect that comes before the worker's request starts still cancels it.
  void Rearm();
  // Counts the Rearm calls: a worker that finds it changed was cancelled and another run has begun.
  unsigned Run() const { return run_.load(); }

  // The form encoding on its own (exposed for tests).
  static std::string EncodeFormLines(const std::vector<std::wstring>& lines);

 private:
  struct Resume {
    int64_t from = 0;
    std::wstring validator;
    const std::function<void(int64_t start)>* on_start = nullptr;
  };
  struct Target;  // where a request goes
  struct Answer;  // what the answer's headers say of its body
  // One exchange, in its steps: open the session, the connection and the request; send it with its
  // headers; read the status and the headers; read the body into the sink. A resume that asks for the
  // rest of a body is passed to the steps as ask_rest, else null.
  void Request(const std::wstring& method, const std::wstring& url, const std::string& payload,
               const std::wstring& payload_type, const std::function<void(const char*, size_t)>& sink,
               std::wstring* answer_content_type, const Resume* resume = nullptr);
  void StartRequest(bool new_transfer);
  static Target CrackUrl(const std::wstring& url);
  HINTERNET OpenSession(bool secure);
  HINTERNET OpenRequest(HINTERNET session, const std::wstring& method, const Target& target);
  void Send(HINTERNET request, const std::string& payload, const std::wstring& payload_type, const Resume* ask_rest);
  Answer ReadAnswer(HINTERNET request, const Resume* ask_rest, std::wstring* answer_content_type);
  void ReadBody(HINTERNET request, const Answer& answer, const std::function<void(const char*, size_t)>& sink);

  // The failures (http_failures.cpp).
  [[noreturn]] static void ThrowCanceled();
  void ThrowIfCanceled() const {
    if (disconnected_) ThrowCanceled();
  }
  [[noreturn]] void ThrowStalled();
  bool StalledNow() const;
  [[noreturn]] void ThrowLastError(const wchar_t* what, DWORD error);
  // A failure of the proxy itself: the reason names it, the cause is "proxy".
  [[noreturn]] void ThrowProxyFailure(const std::wstring& reason, long code);
  // Asks the session for TLS 1.2 and 1.3; a Windows that refuses is logged once per transfer and its
  // advice kept for a failure of the secure channel.
  void AskForModernTls(HINTERNET session, bool secure);

  // The handles and the connection's events (http_connection.cpp).
  void CloseHandles(bool report);
  static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);
  static void OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);

  mutable std::mutex mutex_;  // guards the three handles: Disconnect may come from another thread
  // Puts a new handle where a cancel from the user-interface thread can close it; a cancel that came
  // first closes it at once and ends the request.
  void Keep(HINTERNET& slot, HINTERNET handle);
  HINTERNET session_ = nullptr, connection_ = nullptr, request_ = nullptr;
  std::atomic<bool> disconnected_{false};
  std::atomic<unsigned> run_{0};
  std::atomic<int64_t> content_length_{-1};
  std::atomic<DWORD> request_thread_{0};
  HANDLE cancel_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set by a disconnect from another thread
  std::wstring host_;
  rules::StallWatch watch_;
  int64_t moved_ = 0;
  std::wstring etag_, last_modified_;
  unsigned last_status_ = 0;
  rules::ProxyRoute proxy_;
  bool proxy_known_ = false;  // proxy_ holds this transfer's choice
  bool first_byte_only_ = false;  // ProbeFirstByte's request is under way
  std::wstring tls_advice_;   // set when Windows refused TLS 1.2: which update it needs
};

}  // namespace platform
