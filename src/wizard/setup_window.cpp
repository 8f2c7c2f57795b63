#include "wizard/setup_window.h"

#include <commctrl.h>

#include "app/app.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "download/download_window.h"
#include "resource_ids.h"

namespace {

constexpr wchar_t kWindowClass[] = L"Tfrmsetup";
constexpr wchar_t kPanelClass[] = L"VelmoraPanel";
constexpr wchar_t kPictureClass[] = L"VelmoraPicture";
BOOL AdjustForDpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjust) return adjust(rect, style, FALSE, ex_style, dpi);
  return AdjustWindowRectEx(rect, style, FALSE, ex_style);
}

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

// Panel user data: the brush of its background (nullptr: the button face) and whether it draws a groove.
struct PanelLook {
  HBRUSH background;
  bool groove;
};

// Panels hand what their children tell them to the wizard window, so all handlers live in one place.
LRESULT PanelMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wparam, lparam);
    case WM_ERASEBKGND: {
      auto* look = reinterpret_cast<PanelLook*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r,
               look && look->background ? look->background : GetSysColorBrush(COLOR_BTNFACE));
      if (look && look->groove) DrawEdge(reinterpret_cast<HDC>(wparam), &r, EDGE_ETCHED, BF_RECT);
      return 1;
    }
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_NCDESTROY:
      delete reinterpret_cast<PanelLook*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return app::CallbackBoundary("wizard.panel", LRESULT{0}, [&] { return PanelMessage(hwnd, message, wparam, lparam); });
}

LRESULT PictureMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    RECT r;
    GetClientRect(hwnd, &r);
    if (bitmap) {
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, bitmap);
      BITMAP info{};
      GetObjectW(bitmap, sizeof info, &info);
      SetStretchBltMode(dc, HALFTONE);
      StretchBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    } else {
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return app::CallbackBoundary("wizard.picture", LRESULT{0},
                               [&] { return PictureMessage(hwnd, message, wparam, lparam); });
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &Tfrmsetup::WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);

  WNDCLASSEXW panel{sizeof panel};
  panel.lpfnWndProc = &PanelProc;
  panel.hInstance = instance;
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.lpszClassName = kPanelClass;
  RegisterClassExW(&panel);

  WNDCLASSEXW picture{sizeof picture};
  picture.lpfnWndProc = &PictureProc;
  picture.hInstance = instance;
  picture.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  picture.lpszClassName = kPictureClass;
  RegisterClassExW(&picture);
}


}  // namespace

void WindowTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!owner_) return;
  if (enabled)
    SetTimer(owner_, id_, interval_, nullptr);
  else
    KillTimer(owner_, id_);
}

bool OpenFileDialog::Execute(HWND owner) {
  auto chosen = app::Answers().OpenFile(owner, Filter);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

Tfrmsetup::Tfrmsetup() = default;

Tfrmsetup::~Tfrmsetup() {
  if (hwnd_) DestroyWindow(hwnd_);
  for (HIMAGELIST list : button_images_)
    if (list) ImageList_Destroy(list);
  if (side_picture_) DeleteObject(side_picture_);
  if (white_brush_) DeleteObject(white_brush_);
  if (info_brush_) DeleteObject(info_brush_);
}

void Tfrmsetup::Create() {
  RegisterClasses();
  white_brush_ = CreateSolidBrush(RGB(255, 255, 255));
  info_brush_ = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  // Made at the design's size; the layout then fits it to the pages (ApplyDpi).
  const UINT dpi = app::WindowDpi(nullptr);
  RECT r{0, 0, app::Scale(kClientWidth, dpi), app::Scale(kClientHeight, dpi)};
  AdjustForDpi(&r, kWindowStyle, kWindowExStyle, dpi);
  hwnd_ = CreateWindowExW(kWindowExStyle, kWindowClass, L"VelmoraAHBS Kurulum", kWindowStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw velmora::Failure(L"Kurulum penceresi açılamadı");
  tmrload.Attach(hwnd_);
  CreateFirstPage();
  ApplyDpi(app::WindowDpi(hwnd_));
}

void Tfrmsetup::Show(bool visible) {
  if (!shown_once_) {
    shown_once_ = true;
    // Centred on the screen that holds the window, at its size for that screen's DPI.
    RECT w;
    GetWindowRect(hwnd_, &w);
    MONITORINFO mi{sizeof mi};
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
    const int width = w.right - w.left, height = w.bottom - w.top;
    SetWindowPos(hwnd_, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - width) / 2,
                 mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Page 0 is painted first; the other pages are made right after, before anything can reach them.
    if (visible) {
      ShowWindow(hwnd_, SW_SHOW);
      UpdateWindow(hwnd_);
    }
    CreateLaterPages();
    app::Guard([this] { FormShow(); });
  }
  if (!visible) return;
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

HWND Tfrmsetup::NewPanel(HWND parent, HBRUSH background, bool groove) {
  HWND wnd = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                             0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PanelLook{background, groove}));
  return wnd;
}

HWND Tfrmsetup::NewPicture(HWND parent) {
  return CreateWindowExW(0, kPictureClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void Tfrmsetup::ShowPicture(HWND picture, HBITMAP bitmap) {
  SetWindowLongPtrW(picture, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bitmap));
  InvalidateRect(picture, nullptr, FALSE);
}

void Tfrmsetup::Close() {
  if (hwnd_) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void Tfrmsetup::SetActivePageIndex(int index) {
  if (index < 0 || index >= kPageCount) return;
  static constexpr const wchar_t* kPageNames[kPageCount] = {L"welcome", L"system requirements", L"install location",
                                                            L"installing programs", L"data operations", L"finished"};
  if (shown_once_ && (index != active_page_ || !page_logged_)) {
    app::log::Write("wizard", L"Page " + std::to_wstring(index) + L" shown (" + kPageNames[index] + L")");
    page_logged_ = true;
  }
  active_page_ = index;
  for (int i = 0; i < kPageCount; ++i)
    ShowWindow(TabSheets[static_cast<size_t>(i)], i == index ? SW_SHOW : SW_HIDE);
}

void Tfrmsetup::OnCommand(int id, int code) {
  if (id == ID_EATTACHVERITABANI) {
    if (code == EN_CHANGE) eattachveritabaniChange();
    return;
  }
  if (code != BN_CLICKED) return;
  if (id >= ID_CHKGRP_0 && id < ID_CHKGRP_0 + chkgrp.Count()) {
    chkgrpClick(id - ID_CHKGRP_0);
    return;
  }
  switch (id) {
    case ID_GERI: btngeriClick(); break;
    case ID_ILERI: btnileriClick(); break;
    case ID_CIKIS: btncikisClick(); break;
    case ID_RGKURULUMTURU_0:
    case ID_RGKURULUMTURU_1: rgkurulumturuClick(); break;
    case ID_RGKULTURU_0:
    case ID_RGKULTURU_1: rgkulturuClick(); break;
    case ID_KURULUMSEC: btnkurulumsecClick(); break;
    case ID_RGDATATURU_0:
    case ID_RGDATATURU_1:
    case ID_RGDATATURU_2: rgdataturuClick(); break;
    case ID_VTDOSYASEC: btnvtdosyasecClick(); break;
    case ID_VTOLUSTUR: btnvtolusturClick(); break;
    default: break;
  }
}

bool Tfrmsetup::PressButton(HWND button, const wchar_t* name) {
  if (!button || !IsWindowEnabled(button) || !app::IsShown(button)) return false;
  app::log::Write("wizard", L"Pressing \"" + std::wstring(name) + L"\"");
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  return true;
}

bool Tfrmsetup::Press(Button button) {
  switch (button) {
    case Button::kNext: return PressButton(btnileri, L"İleri");
    case Button::kChooseFolder: return PressButton(btnkurulumsec, L"...");
    case Button::kChooseDataFile: return PressButton(btnvtdosyasec, L"...");
    case Button::kMakeDatabase: return PressButton(btnvtolustur, L"Vt Oluştur");
  }
  return false;
}

Tfrmsetup::StepUnderWay Tfrmsetup::CurrentStep() const {
  if (data_step_running_) return {L"the data step", L"veritabanı işlemleri"};
  if (TFDosyaIndir::FetchRunning()) return {L"the Java step", L"Java kurulumu"};
  if (tmrload.Enabled()) {
    const app::ComponentStep* step = record.install_position < record.components.size()
                                         ? &record.components[record.install_position]
                                         : nullptr;
    if (step) return {L"component " + step->name, step->name + L" kuruluyor"};
  }
  return {};
}

void Tfrmsetup::ShowRecord() {
  ShowRequirements(record);
  ShowLocation(record);
  ShowInstalling(record);
  // The data page keeps its designed texts until it is first prepared.
  if (!record.data_folder.empty()) ShowData(record);
}

LRESULT CALLBACK Tfrmsetup::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return app::CallbackBoundary("wizard.window", LRESULT{0}, [&] { return Dispatch(hwnd, message, wparam, lparam); });
}

LRESULT Tfrmsetup::Dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Tfrmsetup* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<Tfrmsetup*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<Tfrmsetup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT Tfrmsetup::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      app::Guard([&] { OnCommand(LOWORD(wparam), HIWORD(wparam)); });
      return 0;
    case WM_TIMER:
      if (wparam == tmrload.Id() && tmrload.Enabled()) app::Guard([&] { tmrloadTimer(); });
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      if (HBRUSH brush = ColourFor(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyDpi(HIWORD(wparam));
      return 0;
    }
    case WM_QUERYENDSESSION: {
      // Windows asks before it shuts down or logs off: a step under way holds it, with the reason shown.
      const StepUnderWay step = CurrentStep();
      if (step.log_name.empty()) return TRUE;
      using BlockFn = BOOL(WINAPI*)(HWND, LPCWSTR);
      static const auto block = reinterpret_cast<BlockFn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonCreate")));
      const std::wstring reason = L"VelmoraAHBS kurulumu sürüyor: " + step.user_name;
      if (block) block(hwnd_, reason.c_str());
      app::log::Write("wizard", L"Windows asks to end the session during " + step.log_name + L"; asked to wait");
      return FALSE;
    }
    case WM_ENDSESSION:
      if (wparam) {
        // The session ends whatever was answered: the record says where the run stood, before the process goes.
        const StepUnderWay step = CurrentStep();
        const std::wstring where = step.log_name.empty() ? std::wstring(L"no step") : step.log_name;
        app::log::Write("wizard", L"Windows is ending the session during " + where);
        record.StopRun(app::Stop::kOther, L"interrupted: Windows is shutting down during " + where);
        if (SessionEnding) app::Guard([&] { SessionEnding(); });
      }
      return 0;
    case WM_CLOSE:
      closing_ = true;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      tmrload.SetEnabled(false);
      if (closing_) app::Terminate();
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}
