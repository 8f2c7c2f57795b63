#include "download/download_worker.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "app/app.h"
#include "app/callbacks.h"
#include "app/controls.h"
#include "download/download_window.h"

namespace {

constexpr wchar_t kBridgeClass[] = L"VelmoraDownloadBridge";
constexpr UINT kRunOnUiThread = WM_APP + 1;  // lparam: const std::function<void()>*
constexpr UINT kWorkerEnded = WM_APP + 2;    // lparam: TUptDownloadThread*
constexpr UINT kShowProgress = WM_APP + 3;   // lparam: TUptDownloadThread*
constexpr unsigned long long kProgressIntervalMs = 50;
// A declared length beyond this is not trusted for reserving the body's room up front.
constexpr int64_t kMaxReserve = int64_t{1} << 29;

LRESULT BridgeMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunOnUiThread:
      // Nothing may travel back across the hand-over: the worker is blocked in SendMessage.
      app::CallbackBoundary("download.handover", [&] { (*reinterpret_cast<const std::function<void()>*>(lparam))(); });
      return 0;
    case kShowProgress:
      // Posted before kWorkerEnded, so the worker is still alive here.
      reinterpret_cast<TUptDownloadThread*>(lparam)->ShowProgress();
      return 0;
    case kWorkerEnded: {
      auto* worker = reinterpret_cast<TUptDownloadThread*>(lparam);
      // The thread posts this as its last act; let it finish before its owner may free it.
      WaitForSingleObject(worker->Handle(), INFINITE);
      if (worker->OnTerminate) {
        auto handler = worker->OnTerminate;
        app::Guard([&] { handler(worker); });
      } else {
        delete worker;
      }
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK BridgeProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return app::CallbackBoundary("download.bridge", LRESULT{0}, [&] { return BridgeMessage(hwnd, message, wparam, lparam); });
}

// One hidden message window per program, made by the user-interface thread on its first download.
HWND Bridge() {
  static HWND bridge = nullptr;
  if (bridge && IsWindow(bridge)) return bridge;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &BridgeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kBridgeClass;
  RegisterClassExW(&wc);
  bridge = CreateWindowExW(0, kBridgeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  if (!bridge) throw app::Error(L"İndirme için ileti penceresi oluşturulamadı");
  return bridge;
}

std::wstring ErrorText(const std::exception& e) {
  const char* what = e.what();
  return app::Utf8ToWide(what ? what : "");
}

std::wstring LocaleText(const wchar_t* locale, LCTYPE type, const wchar_t* fallback) {
  wchar_t text[16] = {};
  return GetLocaleInfoEx(locale, type, text, 16) > 0 ? std::wstring(text) : std::wstring(fallback);
}

// A "%n" number: thousands separators and two decimals, by the locale's separators.
std::wstring FormatN(double value, const wchar_t* locale) {
  wchar_t plain[64];
  swprintf(plain, 64, L"%.2f", value);
  std::wstring decimal = LocaleText(locale, LOCALE_SDECIMAL, L".");
  std::wstring thousand = LocaleText(locale, LOCALE_STHOUSAND, L",");
  NUMBERFMTW format{};
  format.NumDigits = 2;
  format.LeadingZero = 1;
  format.Grouping = 3;
  format.lpDecimalSep = decimal.data();
  format.lpThousandSep = thousand.data();
  format.NegativeOrder = 1;
  wchar_t out[96] = {};
  if (GetNumberFormatEx(locale, 0, plain, &format, out, 96) <= 0) return plain;
  return out;
}

}  // namespace

std::wstring LoadingText(double total_kb, double received_kb, const wchar_t* locale) {
  return L"Yükleniyor: " + FormatN(total_kb, locale) + L" >> " + FormatN(received_kb, locale) + L" Kb";
}

TUptDownloadThread::TUptDownloadThread(bool create_suspended) {
  bridge_ = Bridge();
  thread_ = CreateThread(nullptr, 0, &TUptDownloadThread::ThreadMain, this, CREATE_SUSPENDED, nullptr);
  if (!thread_) throw app::Error(L"İndirme iş parçacığı oluşturulamadı (hata " + std::to_wstring(GetLastError()) + L")");
  if (!create_suspended) Resume();
}

TUptDownloadThread::~TUptDownloadThread() {
  if (thread_) CloseHandle(thread_);
}

void TUptDownloadThread::Resume() { ResumeThread(thread_); }

DWORD WINAPI TUptDownloadThread::ThreadMain(LPVOID parameter) {
  auto* self = static_cast<TUptDownloadThread*>(parameter);
  // Execute turns every error into a final state; this only guards the hand-over itself.
  if (!app::CallbackBoundary("download.thread", false, [&] {
        self->Execute();
        return true;
      })) {
    self->FState = dsFailed;
    if (self->FResult.empty()) self->FResult = L"İndirme beklenmeyen bir hata ile durdu.";
  }
  PostMessageW(self->bridge_, kWorkerEnded, 0, reinterpret_cast<LPARAM>(self));
  return 0;
}

void TUptDownloadThread::Synchronize(const std::function<void()>& fn) {
  // A count still waiting in the queue is shown first: a sent message overtakes posted ones, and the
  // texts must appear in the order the worker produced them.
  const std::function<void()> in_order = [&] {
    ShowProgress();
    fn();
  };
  SendMessageW(bridge_, kRunOnUiThread, 0, reinterpret_cast<LPARAM>(&in_order));
}

void TUptDownloadThread::UpdateStatus() {
  if (FDosyaIndir && FDosyaIndir->Visible()) FDosyaIndir->SetProgress(FStatusText);
}

void TUptDownloadThread::AddLogLine(const std::wstring& line) {
  Synchronize([&] {
    if (FDosyaIndir) app::MemoAdd(FDosyaIndir->Memo1, line);
  });
}

void TUptDownloadThread::HTTPStatus(const std::wstring& text) {
  FStatusText = text;
  Synchronize([this] { UpdateStatus(); });
}

void TUptDownloadThread::HTTPWork(TWorkMode mode, int64_t count) {
  if (mode != wmRead) return;
  // The client reports every piece it reads (often a few KiB). Waiting for the user-interface thread to
  // repaint after each would slow the transfer many times over, so the count is handed over without
  // waiting: the newest one is kept, at most one message to show it is in the queue, and messages go at
  // most every 50 ms (the eye sees no more). The last count is shown before the next status text.
  progress_count_ = count;
  progress_waiting_ = true;
  const unsigned long long now = GetTickCount64();
  if (now - last_progress_post_ < kProgressIntervalMs || progress_queued_.exchange(true)) return;
  last_progress_post_ = now;
  PostMessageW(bridge_, kShowProgress, 0, reinterpret_cast<LPARAM>(this));
}

void TUptDownloadThread::ShowProgress() {
  progress_queued_ = false;
  if (!progress_waiting_.exchange(false)) return;
  const int64_t count = progress_count_;
  const int64_t length = FHTTP ? FHTTP->ContentLength() : -1;
  if (!FDosyaIndir) return;
  HWND bar = FDosyaIndir->PDosya;
  // The maximum comes from the first notifications of a transfer, while the bar is still at 0 or 1.
  const int position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
  if (position <= 1 && length > 0) SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(static_cast<int32_t>(length)));
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(static_cast<int32_t>(count)), 0);
  // The text is the window's alone (FStatusText belongs to the worker thread, which keeps running). Last:
  // SetProgress handles messages, and the worker's end may be among them and delete this object.
  if (FDosyaIndir->Visible()) {
    // Without a declared length the total reads 0,00.
    FDosyaIndir->SetProgress(
        LoadingText(length > 0 ? static_cast<double>(length) / 1024.0 : 0.0, static_cast<double>(count) / 1024.0));
  }
}

void TUptDownloadThread::Execute() {
  FState = dsNone;
  FStatusText = L"Idle";
  Synchronize([this] { UpdateStatus(); });

  std::exception_ptr error;
  try {
    if (!FHTTP) throw app::Error(L"İndirme için HTTP istemcisi verilmedi");
    FHTTP->on_work = [this](int64_t count) { HTTPWork(wmRead, count); };
    FHTTP->on_status = [this](const std::wstring& text) { HTTPStatus(text); };
    switch (FToDo) {
      case daGetPage:
        FState = dsBusy;
        FResult = FHTTP->GetText(FURL);
        FState = dsFinished;
        break;
      case daGetFile:
        FResult.clear();
        FState = dsBusy;
        if (!FStream) FStream = std::make_unique<std::string>();
        FHTTP->Get(FURL, [this](const char* data, size_t size) {
          // The whole body is kept: room for the declared length up front spares the copies (and the
          // doubled peak) of a growing buffer.
          if (FStream->empty()) {
            const int64_t length = FHTTP->ContentLength();
            if (length > 0) FStream->reserve(static_cast<size_t>(std::min<int64_t>(length, kMaxReserve)));
          }
          FStream->append(data, size);
        });
        FState = dsFinished;
        break;
      case daPostPage: {
        // One field per line; a final line break ends the last line rather than starting an empty one.
        // (Split by hand: a string stream would link the C++ stream library into the exe.)
        std::vector<std::wstring> lines;
        for (size_t start = 0; start < FParams.size();) {
          size_t end = FParams.find(L'\n', start);
          if (end == std::wstring::npos) end = FParams.size();
          std::wstring line = FParams.substr(start, end - start);
          if (!line.empty() && line.back() == L'\r') line.pop_back();
          lines.push_back(std::move(line));
          start = end + 1;
        }
        if (!lines.empty() && lines.back().empty() && !FParams.empty() && FParams.back() == L'\n') lines.pop_back();
        FState = dsBusy;
        FResult = FHTTP->PostForm(FURL, lines);
        FState = dsFinished;
        break;
      }
    }
  } catch (...) {
    error = std::current_exception();
  }

  // Whatever happened: close a connection that is still open, before the error is looked at.
  if (FHTTP) {
    try {
      if (FHTTP->Connected()) FHTTP->Disconnect();
    } catch (...) {
    }
    FHTTP->on_work = nullptr;
    FHTTP->on_status = nullptr;
  }

  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const platform::HttpError& e) {  // the client's own family first
    FState = dsCanceled;
    FClientError = e.Message();
    AddLogLine(e.Message());
    FResult.clear();
  } catch (const app::Error& e) {
    FState = dsFailed;
    FResult = e.Message();
  } catch (const std::bad_alloc&) {
    FState = dsFailed;
    FResult = L"İndirilen dosya için bellek yetersiz";
  } catch (const std::exception& e) {
    FState = dsFailed;
    FResult = ErrorText(e);
  } catch (...) {
    FState = dsFailed;
    FResult = L"İndirme bilinmeyen bir hatayla sona erdi";
  }
}
