#include "download/download_window.h"

#include <commctrl.h>

#include <cstdio>

#include "app/app.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "download/java_fetch_shared.h"
#include "platform/files.h"
#include "resource_ids.h"

TFDosyaIndir* FDosyaIndir = nullptr;
TUptDownloadThread* DownloadThread = nullptr;

namespace {

constexpr wchar_t kClass[] = L"TFDosyaIndir";
constexpr int kClientWidth = 312, kClientHeight = 46;
constexpr COLORREF kBackground = RGB(201, 223, 245);
constexpr app::FontSpec kFont{L"Tahoma", 11};
constexpr app::FontSpec kPercentFont{L"Tahoma", 32, true};
// A fixed single border and a caption, with no system menu and so no close, minimise or maximise box.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

void RegisterClassOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &TFDosyaIndir::WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);
}

void DeleteWorker(TUptDownloadThread* worker) {
  if (DownloadThread == worker) DownloadThread = nullptr;
  delete worker;
}

// The end of a worker that its window gave up (a cancel, the window's end). Given up, it only gives back
// its place: its outcome no longer counts, so nothing it fetched is written.
void GivenUpWorkerEnded(TUptDownloadThread* worker) {
  app::log::Write("download", L"a cancelled download ended; its outcome is dropped: " + worker->outcome.Text());
  DeleteWorker(worker);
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

TFDosyaIndir::TFDosyaIndir() = default;

TFDosyaIndir::~TFDosyaIndir() {
  if (worker_) {
    // The worker outlives this window: it may no longer report here.
    worker_->events = nullptr;
    worker_ = nullptr;
    http->Disconnect();
  }
  if (hwnd_) DestroyWindow(hwnd_);
  if (background_) DeleteObject(background_);
  if (FDosyaIndir == this) FDosyaIndir = nullptr;
}

void TFDosyaIndir::Create(HWND owner) {
  RegisterClassOnce();
  owner_ = owner;
  background_ = CreateSolidBrush(kBackground);
  const UINT dpi = app::WindowDpi(owner);
  RECT r{0, 0, app::Scale(kClientWidth, dpi), app::Scale(kClientHeight, dpi)};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  hwnd_ = CreateWindowExW(kExStyle, kClass, L"Java indiriliyor...", kStyle, 0, 0, r.right - r.left, r.bottom - r.top,
                          owner, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw velmora::Failure(L"İndirme penceresi açılamadı");
  CreateControls();
  ApplyDpi(app::WindowDpi(hwnd_));
  FormCreate();
}

void TFDosyaIndir::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, RECT rect, app::FontSpec font,
                  DWORD ex_style = 0) {
    HWND wnd = CreateWindowExW(ex_style, cls, text, WS_CHILD | style, 0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
    layout_.Add(wnd, rect, font);
    return wnd;
  };
  // Hidden parts first, so the visible status line and bar lie on top.
  percent_label = make(L"STATIC", L"%0", SS_CENTER, {0, 0, kClientWidth, kClientHeight}, kPercentFont);
  messages = make(L"EDIT", L"", ES_MULTILINE | ES_READONLY, {0, 0, kClientWidth, kClientHeight}, kFont);
  status_label = make(L"STATIC", L" Güncellemeler Kontrol Ediliyor...", SS_LEFT | SS_SUNKEN,
                 {0, 0, kClientWidth, 17}, kFont);
  file_bar = make(PROGRESS_CLASSW, L"", WS_VISIBLE | PBS_SMOOTH, {0, kClientHeight - 22, kClientWidth, kClientHeight},
                kFont);
  position_label = make(L"STATIC", L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, {0, 0, kClientWidth, 24}, kFont);
}

void TFDosyaIndir::ApplyDpi(UINT dpi) { layout_.Apply(dpi); }

// The window's log starts empty.
void TFDosyaIndir::FormCreate() { SetWindowTextW(messages, L""); }

void TFDosyaIndir::FormShow() {
  start_timer_enabled_ = true;
  SetTimer(hwnd_, kStartTimerId, static_cast<UINT>(StartDelay.count()), nullptr);
}

void TFDosyaIndir::StartTimerTick() {
  start_timer_enabled_ = false;
  KillTimer(hwnd_, kStartTimerId);
  SetWindowPos(percent_label, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (IslemAdi == L"javaindir") {
    // While the fetch runs, a close of the window (Alt+F4) cancels its download instead of hiding it.
    struct Running {
      TFDosyaIndir* self;
      explicit Running(TFDosyaIndir* s) : self(s) {
        self->fetch_running_ = true;
        ++running_fetches_;
      }
      ~Running() {
        self->fetch_running_ = false;
        --running_fetches_;
      }
    } running(this);
    FetchJava(PackageBits);
  }
  Close();
}

void TFDosyaIndir::ShowProgressLine(const std::wstring& value) {
  app::SetText(position_label, value == L"Disconnected." ? std::wstring() : value);
}

void TFDosyaIndir::StartDownload(const std::wstring& url, const std::wstring& file, int64_t max_bytes) {
  if (worker_) CancelDownload();  // one download at a time: an older one is given up
  // The bar starts empty with a maximum of 1, until a declared length sets it.
  SendMessageW(file_bar, PBM_SETPOS, 0, 0);
  SendMessageW(file_bar, PBM_SETRANGE32, 0, 1);
  download_outcome_.Reset();
  auto* worker = new TUptDownloadThread(true);  // a failure here reaches the caller
  DownloadThread = worker;
  worker_ = worker;
  worker->events = this;
  worker->url = url;
  worker->file = file;
  worker->http = http;
  worker->max_bytes = max_bytes;
  worker->body = std::make_unique<std::string>();
  worker->OnTerminate = &GivenUpWorkerEnded;
  http->Rearm();
  app::log::Write("download", L"GET " + url);
  worker->Resume();
}

void TFDosyaIndir::OnEnded(TUptDownloadThread* worker) {
  worker->events = nullptr;
  // Only this window's running worker reports here; a given-up one has no listener any more.
  if (worker_ == worker) {
    worker_ = nullptr;
    app::StepOutcome outcome = worker->outcome;
    if (!outcome.Ran()) outcome.Fail(velmora::Failure(L"İndirme sonuçsuz bitti"));
    if (outcome.Succeeded() && !worker->file.empty()) {
      try {
        // The received file is renamed into place (or the memory stream written without a copy).
        worker->SaveTo(worker->file);
      } catch (const velmora::Failure& e) {
        app::MemoAdd(messages, e.UserText());
        outcome.Fail(e);
      }
    }
    if (const velmora::Failure* failure = outcome.FailureOf())
      app::log::Write("download", L"download failed: " + java_fetch::LogLine(*failure));
    else
      app::log::Write("download", L"download finished: " + outcome.Detail());
    download_outcome_ = outcome;
  }
  DeleteWorker(worker);
}

void TFDosyaIndir::CancelDownload() {
  if (!worker_) return;
  // Given up: whatever the worker still says or fetches reaches no window.
  app::log::Write("download", L"download cancelled");
  http->Disconnect();
  worker_->events = nullptr;
  worker_ = nullptr;
  download_outcome_.Fail(velmora::Failure(velmora::FailureKind::kCanceled, L"İndirme durduruldu"));
}

void TFDosyaIndir::OnStatus(const std::wstring& text) {
  if (Visible()) ShowProgressLine(text);
}

void TFDosyaIndir::OnLogLine(const std::wstring& line) { app::MemoAdd(messages, line); }

void TFDosyaIndir::OnCount(int64_t received, int64_t length) {
  // The maximum comes from the first notifications of a transfer, while the bar is still at 0 or 1.
  const int position = static_cast<int>(SendMessageW(file_bar, PBM_GETPOS, 0, 0));
  if (position <= 1 && length > 0)
    SendMessageW(file_bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(static_cast<int32_t>(length)));
  SendMessageW(file_bar, PBM_SETPOS, static_cast<WPARAM>(static_cast<int32_t>(received)), 0);
  if (Visible()) {
    // Without a declared length the total reads 0,00.
    ShowProgressLine(
        LoadingText(length > 0 ? static_cast<double>(length) / 1024.0 : 0.0, static_cast<double>(received) / 1024.0));
  }
}

void TFDosyaIndir::FetchJava(const std::wstring& bits) {
  FetchOutcome.Reset();
  FetchOutcome = java.Run(bits);
  // The fetch has logged its failure; the user reads it here, once.
  const velmora::Failure* failure = FetchOutcome.FailureOf();
  if (failure && failure->Kind() != velmora::FailureKind::kCanceled)
    app::ShowErrorBox(app::WithFullStop(failure->UserText()));
}

app::StepOutcome TFDosyaIndir::DownloadAndWait(const std::wstring& url, const std::wstring& file, int64_t max_bytes) {
  StartDownload(url, file, max_bytes);
  while (!download_outcome_.Ran() && !app::Terminated()) WaitWithMessages(100);
  return download_outcome_;
}

void TFDosyaIndir::ShowLine(const std::wstring& text) { app::MemoAdd(messages, text); }

void TFDosyaIndir::WaitWithMessages(DWORD milliseconds) {
  HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const DWORD deadline = GetTickCount() + milliseconds;
  // Differences of 32-bit tick counts stay right across the wrap of the counter.
  int32_t remaining = static_cast<int32_t>(milliseconds);
  const bool download_running = worker_ != nullptr && !download_outcome_.Ran();
  while (remaining > 0) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &never, FALSE, static_cast<DWORD>(remaining), 0xFF);
    if (woke != WAIT_OBJECT_0 + 1) break;  // time passed (or the wait failed)
    app::ProcessMessages();
    if (app::Terminated()) break;
    // A download that ended during the slice ends the wait: the waiter's next look finds it.
    if (download_running && download_outcome_.Ran()) break;
    remaining = static_cast<int32_t>(deadline - GetTickCount());
  }
  CloseHandle(never);
}

void TFDosyaIndir::ShowModal() {
  // Centred on the window that opened it.
  RECT owner_rect, r;
  if (owner_ && GetWindowRect(owner_, &owner_rect)) {
    GetWindowRect(hwnd_, &r);
    SetWindowPos(hwnd_, nullptr, owner_rect.left + ((owner_rect.right - owner_rect.left) - (r.right - r.left)) / 2,
                 owner_rect.top + ((owner_rect.bottom - owner_rect.top) - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  modal_done_ = false;
  shown_once_ = true;
  if (!app::Quiet()) ShowWindow(hwnd_, SW_SHOW);
  app::Guard([this] { FormShow(); });
  app::RunModal(owner_, &modal_done_);
  if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
  if (owner_) SetActiveWindow(owner_);
}

void TFDosyaIndir::Close() {
  // A closed window starts nothing later: the start timer goes with it.
  start_timer_enabled_ = false;
  if (hwnd_) {
    KillTimer(hwnd_, kStartTimerId);
    ShowWindow(hwnd_, SW_HIDE);
  }
  modal_done_ = true;
}

LRESULT CALLBACK TFDosyaIndir::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return app::CallbackBoundary("download.window", LRESULT{0}, [&] { return Dispatch(hwnd, message, wparam, lparam); });
}

LRESULT TFDosyaIndir::Dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  TFDosyaIndir* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<TFDosyaIndir*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<TFDosyaIndir*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self || !self->hwnd_) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT TFDosyaIndir::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kStartTimerId && start_timer_enabled_) app::Guard([this] { StartTimerTick(); });
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, kBackground);
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd_, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, background_);
      return 1;
    }
    case WM_CLOSE:
      // Alt+F4 or the system menu. During the fetch the window stays: a running download is cancelled
      // (the fetch then ends quietly and closes the window itself), and the checks and unpacking run to
      // their end. Otherwise a closed window is only hidden.
      if (fetch_running_) {
        app::log::Write("download", L"window close asked during the fetch");
        if (worker_) CancelDownload();
        return 0;
      }
      Close();
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyDpi(HIWORD(wparam));
      return 0;
    }
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}
