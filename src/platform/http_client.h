#pragma once
// A small HTTP/1.1 client on WinHTTP in synchronous mode, for one request at a time on the download
// worker's thread. Plain HTTP, no proxy, redirects not followed, cookies kept by WinHTTP.
//
// Every failure of the exchange itself (name resolution, connection, time-out, reset, a status other
// than 200, a redirect, a body cut short of its Content-Length, a disconnect from another thread) is
// thrown as HttpError, the client's own error family; anything else (out of memory...) is not.
#include <windows.h>

#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class HttpError : public std::runtime_error {
 public:
  explicit HttpError(std::wstring message) : std::runtime_error("HttpError"), message_(std::move(message)) {}
  const std::wstring& Message() const { return message_; }

 private:
  std::wstring message_;
};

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

  // GET; the body goes to sink chunk by chunk.
  void Get(const std::wstring& url, const std::function<void(const char*, size_t)>& sink);
  // GET; the body decoded by the charset the answer declares (UTF-8, or a Windows/ISO code page; the
  // ANSI code page when none is declared).
  std::wstring GetText(const std::wstring& url);
  // POST of form-field lines ("name=value"): each value after the first "=" is percent-encoded (UTF-8),
  // the name is sent as it is, pairs joined with "&"; content type application/x-www-form-urlencoded.
  std::wstring PostForm(const std::wstring& url, const std::vector<std::wstring>& lines);

  // The declared Content-Length of the current answer; -1 when there is none.
  int64_t ContentLength() const { return content_length_.load(); }

  bool Connected() const;
  // Closes the connection. Safe from another thread while a request runs: the request then fails with
  // HttpError. Reports "Disconnecting." and "Disconnected." on the calling thread when it closed
  // anything and the caller is the requesting thread.
  void Disconnect();
  // Clears a disconnect left from an earlier run; called by the owner before a new request is handed
  // to a worker, so that a disconnect that comes before the worker's request starts still cancels it.
  void Rearm();

  // The form encoding on its own (exposed for tests).
  static std::string EncodeFormLines(const std::vector<std::wstring>& lines);

 private:
  void Request(const std::wstring& method, const std::wstring& url, const std::string& payload,
               const std::wstring& payload_type, const std::function<void(const char*, size_t)>& sink,
               std::wstring* answer_content_type);
  void CloseHandles(bool report);
  [[noreturn]] void ThrowLastError(const wchar_t* what, DWORD error);
  static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);
  static void OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);

  mutable std::mutex mutex_;  // guards the three handles: Disconnect may come from another thread
  // Puts a new handle where a cancel from the user-interface thread can close it; a cancel that came
  // first closes it at once and ends the request.
  void Keep(HINTERNET& slot, HINTERNET handle);
  HINTERNET session_ = nullptr, connection_ = nullptr, request_ = nullptr;
  std::atomic<bool> disconnected_{false};
  std::atomic<int64_t> content_length_{-1};
  std::atomic<DWORD> request_thread_{0};
  std::wstring host_;
};

}  // namespace platform
