#include "download/download_window.h"

#include <commctrl.h>

#include "app/app.h"
#include "resource_ids.h"

TFDosyaIndir* FDosyaIndir = nullptr;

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

}  // namespace

TFDosyaIndir::TFDosyaIndir() = default;

TFDosyaIndir::~TFDosyaIndir() {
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
  if (!hwnd_) throw app::Error(L"İndirme penceresi açılamadı");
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
  ProgressBar = make(PROGRESS_CLASSW, L"", 0, {0, kClientHeight - 19, kClientWidth, kClientHeight}, kFont);
  RzLabel1 = make(L"STATIC", L"%0", SS_CENTER, {0, 0, kClientWidth, kClientHeight}, kPercentFont);
  Memo1 = make(L"EDIT", L"Memo1", ES_MULTILINE | ES_READONLY, {0, 0, kClientWidth, kClientHeight}, kFont);
  LStatus = make(L"STATIC", L" Güncellemeler Kontrol Ediliyor...", SS_LEFT | SS_SUNKEN,
                 {0, 0, kClientWidth, 17}, kFont);
  PDosya = make(PROGRESS_CLASSW, L"", WS_VISIBLE | PBS_SMOOTH, {0, kClientHeight - 22, kClientWidth, kClientHeight},
                kFont);
  LPosition = make(L"STATIC", L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, {0, 0, kClientWidth, 24}, kFont);
}

void TFDosyaIndir::ApplyDpi(UINT dpi) { layout_.Apply(dpi); }

void TFDosyaIndir::FormCreate() { SetWindowTextW(Memo1, L""); }

void TFDosyaIndir::FormShow() {
  timer1_enabled_ = true;
  SetTimer(hwnd_, kTimer1Id, 2000, nullptr);
}

void TFDosyaIndir::Timer1Timer() {
  timer1_enabled_ = false;
  KillTimer(hwnd_, kTimer1Id);
  SetWindowPos(RzLabel1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (IslemAdi == L"javaindir") prcd_javaguncelle(typebit);
  Close();
}

void TFDosyaIndir::prcd_javaguncelle(const std::wstring&) {
  // The fetch itself comes with the download worker; until then the window only closes.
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
  ShowWindow(hwnd_, SW_SHOW);
  app::Guard([this] { FormShow(); });
  app::RunModal(owner_, &modal_done_);
  if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
  if (owner_) SetActiveWindow(owner_);
}

void TFDosyaIndir::Close() {
  if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  modal_done_ = true;
}

LRESULT CALLBACK TFDosyaIndir::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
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
      if (wparam == kTimer1Id && timer1_enabled_) app::Guard([this] { Timer1Timer(); });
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
      Close();  // a closed window is only hidden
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
