#include "download/download_window.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "platform/files.h"
#include "resource_ids.h"

TFDosyaIndir* FDosyaIndir = nullptr;
TUptDownloadThread* DownloadThread = nullptr;
TDownloadState DownloadState = dsNone;
std::wstring DownloadResult;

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

bool IsFinal(TDownloadState state) { return state == dsFinished || state == dsFailed || state == dsCanceled; }

// The end of a worker that its window gave up (a cancel, the window's end): the worker goes to its
// listener while it has one. Given up, it only gives back its place: its outcome no longer counts, so
// the state stays as the cancel left it and nothing it fetched is written.
void GivenUpWorkerEnded(TUptDownloadThread* worker) {
  app::log::Write("download", L"a cancelled download ended; its outcome is dropped");
  if (DownloadThread == worker) DownloadThread = nullptr;
  delete worker;
}

// One log line for a worker's end: its state, and the bytes or the error that came with it.
std::wstring EndLine(const TUptDownloadThread& worker) {
  switch (worker.state) {
    case dsFinished:
      return L"download finished: HTTP 200, " + std::to_wstring(worker.body ? worker.body->size() : 0) +
             L" bytes";
    case dsCanceled:
      return L"download ended by the client: " + worker.client_error;
    case dsFailed:
      return L"download failed: " + worker.result;
    default:
      return L"download ended without a final state";
  }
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
  spare_bar = make(PROGRESS_CLASSW, L"", 0, {0, kClientHeight - 19, kClientWidth, kClientHeight}, kFont);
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

void TFDosyaIndir::ProgressBarChange(int percent) { app::SetText(percent_label, L"%" + std::to_wstring(percent)); }

void TFDosyaIndir::SetStatus(const std::wstring& value) {
  app::SetText(status_label, value);
  app::ProcessMessages();
}

void TFDosyaIndir::SetProgress(const std::wstring& value) {
  ShowProgressLine(value);
  app::ProcessMessages();
}

void TFDosyaIndir::ShowProgressLine(const std::wstring& value) {
  app::SetText(position_label, value == L"Disconnected." ? std::wstring() : value);
}

int TFDosyaIndir::IntProgress() const { return static_cast<int>(SendMessageW(file_bar, PBM_GETPOS, 0, 0)); }

void TFDosyaIndir::SetIntProgress(int value) {
  if (bar_maximum_ <= 0 || value > bar_maximum_) return;
  // Nearest whole percent, halves to even as the original's rounding does.
  const int percent = static_cast<int>(std::nearbyint(100.0 * value / bar_maximum_));
  wchar_t text[32];
  swprintf(text, 32, L"%02d %%", percent);
  app::SetText(position_label, text);
  SendMessageW(file_bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  app::ProcessMessages();
}

void TFDosyaIndir::SetMaximum(int value) {
  bar_maximum_ = value;
  SendMessageW(file_bar, PBM_SETRANGE32, 0, value);
}

void TFDosyaIndir::ResetBar() {
  SendMessageW(file_bar, PBM_SETPOS, 0, 0);
  bar_maximum_ = 1;
  SendMessageW(file_bar, PBM_SETRANGE32, 0, 1);
}

void TFDosyaIndir::StepIt() { SetIntProgress(IntProgress() + 1); }

void TFDosyaIndir::StartDownload(const std::wstring& url, const std::wstring& file) {
  ResetBar();
  auto stream = std::make_unique<std::string>();
  auto* worker = new TUptDownloadThread(true);  // an error here reaches the caller
  DownloadThread = worker;
  worker_ = worker;
  worker->events = this;
  worker->state = dsNone;
  worker->url = url;
  worker->file = file;
  worker->action = daGetFile;
  worker->http = http;
  worker->max_bytes = MaxBodyBytes;
  worker->body = std::move(stream);
  worker->OnTerminate = &GivenUpWorkerEnded;
  SetOnCancel([this] { CancelDownload(); });
  CancelRequested = false;
  LastDownloadError.clear();
  LastDownloadCause.clear();
  http->Rearm();
  DownloadState = dsBusy;
  app::log::Write("download", L"GET " + url);
  worker->Resume();
}

void TFDosyaIndir::OnEnded(TUptDownloadThread* worker) {
  if (worker_ == worker) worker_ = nullptr;
  worker->events = nullptr;
  // Only the current worker's end counts; a worker given up by a cancel may end after a newer one began.
  if (DownloadThread && worker == DownloadThread) {
    app::log::Write("download", EndLine(*worker));
    DownloadState = worker->state;
    DownloadResult.clear();
    switch (worker->state) {
      case dsNone:
        app::MemoAdd(messages, L"None");
        break;
      case dsBusy:
        app::MemoAdd(messages, L"busy");
        break;
      case dsFinished:
        DownloadResult = worker->result;
        if (!worker->file.empty()) {
          const std::wstring& file = worker->file;
          const size_t slash = file.rfind(L'\\');
          if (slash != std::wstring::npos) {
            const std::wstring folder = file.substr(0, slash + 1);
            if (!platform::DirectoryExists(folder)) platform::CreateDir(folder);
          }
          try {
            // The received file is renamed into place (or the memory stream written without a copy).
            worker->SaveTo(file);
          } catch (const velmora::Failure& e) {
            // The fetch finds no package file and tells the user this reason.
            app::log::Write("download", L"package not written: " + e.UserText());
            LastDownloadError = e.UserText();
            app::MemoAdd(messages, e.UserText());
          }
        }
        break;
      case dsFailed:
        app::MessageBox(worker->result, app::Title(), MB_OK | MB_ICONSTOP);
        break;
      case dsCanceled:
        app::MemoAdd(messages, L"Cancel");
        LastDownloadError = worker->client_error;
        LastDownloadCause = worker->client_cause;
        break;
    }
  }
  if (!DownloadThread || worker == DownloadThread) DownloadThread = nullptr;
  delete worker;
}

void TFDosyaIndir::CancelDownload() {
  if (worker_) {
    // Given up: whatever the worker still says or fetches reaches no window.
    app::log::Write("download", L"download cancelled");
    http->Disconnect();
    worker_->events = nullptr;
    worker_ = nullptr;
  }
  if (FDosyaIndir) SetOnCancel(nullptr);  // the hook works once
  CancelRequested = true;
  app::ProcessMessages();
  DownloadState = dsCanceled;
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
}

java_fetch::FetchWindow::DownloadEnd TFDosyaIndir::DownloadAndWait(const std::wstring& url, const std::wstring& file,
                                                                   int64_t max_bytes) {
  MaxBodyBytes = max_bytes;
  StartDownload(url, file);
  while (!IsFinal(DownloadState) && !app::Terminated()) WaitWithMessages(100);
  return {DownloadState, CancelRequested, LastDownloadError, LastDownloadCause};
}

void TFDosyaIndir::ShowLine(const std::wstring& text) { app::MemoAdd(messages, text); }

void TFDosyaIndir::WaitWithMessages(DWORD milliseconds) {
  HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const DWORD deadline = GetTickCount() + milliseconds;
  // Differences of 32-bit tick counts stay right across the wrap of the counter.
  int32_t remaining = static_cast<int32_t>(milliseconds);
  const TDownloadState waited_for = DownloadState;
  while (remaining > 0) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &never, FALSE, static_cast<DWORD>(remaining), 0xFF);
    if (woke != WAIT_OBJECT_0 + 1) break;  // time passed (or the wait failed)
    app::ProcessMessages();
    if (app::Terminated()) break;
    // A download that ended during the slice ends the wait: the waiter's next look finds it.
    if (waited_for == dsBusy && DownloadState != dsBusy) break;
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
