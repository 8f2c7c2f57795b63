// The client's handles: kept where a cancel from another thread can close them, closed at the end of
// a request or by a disconnect, and the connection's events told to on_status.
#include "platform/http_client.h"

#include "base/callbacks.h"

namespace platform {

HttpClient::~HttpClient() {
  std::lock_guard lock(mutex_);
  if (request_) WinHttpCloseHandle(request_);
  if (connection_) WinHttpCloseHandle(connection_);
  if (session_) WinHttpCloseHandle(session_);
  if (cancel_event_) CloseHandle(cancel_event_);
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
    ThrowCanceled();
  }
  slot = handle;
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

}  // namespace platform
