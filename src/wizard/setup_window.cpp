#include "wizard/setup_window.h"

#include <commctrl.h>

#include "app/app.h"
#include "app/callbacks.h"
#include "app/log.h"
#include "app/pictures.h"
#include "resource_ids.h"

Tfrmsetup* frmsetup = nullptr;

namespace {

constexpr wchar_t kWindowClass[] = L"Tfrmsetup";
constexpr wchar_t kPanelClass[] = L"VelmoraPanel";
constexpr wchar_t kPictureClass[] = L"VelmoraPicture";
constexpr int kClientWidth = 604, kClientHeight = 454;
constexpr int kColumnWidth = 209, kPagesHeight = 413, kBarHeight = 41;

// Fonts of the pages (pixel heights at 96 DPI).
constexpr app::FontSpec kWindowFont{L"Tahoma", 11};
constexpr app::FontSpec kTitleFont{L"Segoe UI", 19, true};
constexpr app::FontSpec kTextFont{L"Segoe UI", 13};
constexpr app::FontSpec kSmallFont{L"Segoe UI", 11};
constexpr app::FontSpec kSmallBoldFont{L"Segoe UI", 11, true};
constexpr app::FontSpec kSystemMemoFont{L"Segoe UI", 9};
constexpr app::FontSpec kSoftwareMemoFont{L"Tahoma", 9};
constexpr app::FontSpec kVersionFont{L"Verdana", 11, true};
constexpr app::FontSpec kFinishedFont{L"Segoe UI", 24};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kDarkGrey = RGB(64, 64, 64);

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

std::wstring Lines(std::initializer_list<const wchar_t*> lines) {
  std::wstring text;
  for (const wchar_t* line : lines) {
    if (!text.empty() || line != *lines.begin()) text += L"\r\n";
    text += line;
  }
  return text;
}

BOOL AdjustForDpi(RECT* rect, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = reinterpret_cast<AdjustFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjust) return adjust(rect, style, FALSE, ex_style, dpi);
  return AdjustWindowRectEx(rect, style, FALSE, ex_style);
}

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;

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

void WindowTimer::SetInterval(UINT interval) {
  interval_ = interval;
  if (enabled_ && owner_) SetTimer(owner_, id_, interval_, nullptr);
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
  if (frmsetup == this) frmsetup = nullptr;
}

void Tfrmsetup::Create() {
  RegisterClasses();
  white_brush_ = CreateSolidBrush(RGB(255, 255, 255));
  info_brush_ = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  const UINT dpi = app::WindowDpi(nullptr);
  RECT r{0, 0, app::Scale(kClientWidth, dpi), app::Scale(kClientHeight, dpi)};
  AdjustForDpi(&r, kWindowStyle, kWindowExStyle, dpi);
  hwnd_ = CreateWindowExW(kWindowExStyle, kWindowClass, L"VelmoraAHBS Kurulum", kWindowStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw app::Error(L"Kurulum penceresi açılamadı");
  tmrload.Attach(hwnd_);
  CreateControls();
  ApplyDpi(app::WindowDpi(hwnd_));
  if (!frmsetup) frmsetup = this;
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
    app::Guard([this] { FormShow(); });
  }
  if (!visible) return;
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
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

void Tfrmsetup::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto panel = [&](HWND parent, RECT rect, HBRUSH background, bool groove = false) {
    HWND wnd = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               0, 0, parent, nullptr, instance, nullptr);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PanelLook{background, groove}));
    layout_.Add(wnd, rect, kWindowFont);
    return wnd;
  };
  auto control = [&](HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, RECT rect,
                     app::FontSpec font, int id = 0, DWORD ex_style = 0) {
    HWND wnd = CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    layout_.Add(wnd, rect, font);
    return wnd;
  };
  auto label = [&](HWND parent, const std::wstring& text, RECT rect, app::FontSpec font) {
    return control(parent, L"STATIC", text, SS_LEFT | SS_NOPREFIX, rect, font);
  };
  auto read_only_edit = [&](HWND parent, const std::wstring& text, RECT rect) {
    return control(parent, L"EDIT", text, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, rect, kWindowFont, 0,
                   WS_EX_CLIENTEDGE);
  };
  auto memo = [&](HWND parent, RECT rect, app::FontSpec font, DWORD scroll = 0) {
    return control(parent, L"EDIT", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | scroll | WS_TABSTOP, rect,
                   font);
  };
  auto button = [&](HWND parent, const std::wstring& text, RECT rect, int id) {
    return control(parent, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, rect, kWindowFont, id);
  };
  auto radio_group = [&](HWND parent, app::RadioGroup& group, const std::wstring& caption, RECT rect,
                         std::initializer_list<const wchar_t*> items, int columns, int first_id) {
    group.box = control(parent, L"BUTTON", caption, BS_GROUPBOX, rect, kWindowFont);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    const int column_width = (rect.right - rect.left - 16) / columns;
    const int row_height = (rect.bottom - rect.top - 22) / rows;
    int i = 0;
    for (const wchar_t* item : items) {
      const int col = i / rows, row = i % rows;
      const int x = rect.left + 10 + col * column_width, y = rect.top + 17 + row * row_height;
      group.items.push_back(control(parent, L"BUTTON", item,
                                    BS_AUTORADIOBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0),
                                    RECT{x, y, x + column_width - 4, y + 18}, kWindowFont, first_id + i));
      ++i;
    }
  };

  // Picture column and pages.
  RzPanel2 = panel(hwnd_, {0, 0, kClientWidth, kPagesHeight}, nullptr);
  RzPanel3 = panel(RzPanel2, {0, 0, kColumnWidth, kPagesHeight}, nullptr);
  Image1 = CreateWindowExW(0, kPictureClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, RzPanel3, nullptr, instance,
                           nullptr);
  layout_.Add(Image1, {0, 0, kColumnWidth, kPagesHeight}, kWindowFont);
  pcmain = panel(RzPanel2, {kColumnWidth, 0, kClientWidth, kPagesHeight}, white_brush_);
  for (auto& sheet : TabSheets) sheet = panel(pcmain, {0, 0, kClientWidth - kColumnWidth, kPagesHeight}, white_brush_);

  // Page 0: welcome.
  HWND page = TabSheets[0];
  RzLabel1 = label(page, Lines({L"VelmoraAHBS Kurulum Sihirbazına ", L"Hoşgeldiniz."}), {14, 14, 390, 70}, kTitleFont);
  RzLabel7 = label(page,
                   Lines({L"Kur şimdi Velmora AHBS programını bilgisayarınıza ", L"yükleyecektir.", L"",
                          L"Devam etmeden önce çalışan programları kapatmanız ", L"tavsiye edilir.", L"",
                          L"Devam etmek için İleri'ye, Çıkmak için Çıkış'a basınız."}),
                   {14, 84, 390, 210}, kTextFont);
  RzLabel14 = label(page, L"Velmora Setup programını yönetici olarak başlatmanız gerekmektedir.", {8, 370, 393, 388},
                    kSmallBoldFont);

  // Page 1: system requirements.
  page = TabSheets[1];
  RzLabel11 = label(page, L"Sistem Gereksinimleri", {10, 6, 390, 32}, kTitleFont);
  RzLabel12 = label(page,
                    Lines({L"Bu bölümde ana makine yedek makine seçimi yaparak, ",
                           L"kurulum yapılacak bilgisayardaki program gereksinimleri ", L"belirlenmelidir."}),
                    {10, 34, 393, 86}, kTextFont);
  radio_group(page, rgkurulumturu, L"Kurulum Turu", {8, 88, 387, 130}, {L"Ana", L"Yedek"}, 2, ID_RGKURULUMTURU_0);
  RzLabel3 = label(page, L"Sistem Bilgileri", {10, 134, 387, 150}, kSmallBoldFont);
  pnlsistem = panel(page, {8, 151, 387, 265}, white_brush_);
  edsistembilgi = memo(pnlsistem, {2, 2, 189, 112}, kSystemMemoFont);
  edyazilimbilgileri = memo(pnlsistem, {191, 2, 377, 112}, kSoftwareMemoFont);
  SetWindowTextW(edyazilimbilgileri, L"İşl.Sis:\r\nJava:\r\nNet Fr.:");
  {
    chkgrp.box = control(page, L"BUTTON", L"Kurulum Gereksinimleri", BS_GROUPBOX, {8, 268, 387, 408}, kWindowFont);
    const wchar_t* items[] = {L"Velmora",    L"Windows Installer 3.1", L"Net Framework 4.5", L"Sql Server 2019 Express ",
                              L"Ark Signer", L"Akis",                  L"SQL Management",    L"Velmora Hasta Kabul"};
    for (int i = 0; i < 8; ++i) {
      const int col = i / 4, row = i % 4;
      const int x = 18 + col * 185, y = 286 + row * 29;
      chkgrp.items.push_back(control(page, L"BUTTON", items[i], BS_AUTOCHECKBOX | WS_TABSTOP, {x, y, x + 180, y + 18},
                                     kWindowFont, ID_CHKGRP_0 + i));
    }
  }

  // Page 2: install location.
  page = TabSheets[2];
  RzLabel10 = label(page, L"Kurulum Yeri Belirleyin", {10, 6, 390, 32}, kTitleFont);
  RzLabel2 = label(page,
                   Lines({L"VelmoraAHBS kullanıcı türü seçimi yapınız. Kullanıcı türü Eski ise ",
                          L"VelmoraAHBS dosyasının olduğu klasörü seçiniz. Yeni kullanıcı için ",
                          L"belirlenen klasörü veya farklı bir klasöre kurmak isterseniz, Gözat ",
                          L"butonuna tıklayın ve başka bir klasör seçin.", L"", L"Devam etmek için ileri'ye tıklayın.",
                          L"", L"En az 1 Gb boş disk alanı gerekmektedir."}),
                   {6, 34, 394, 196}, kSmallFont);
  radio_group(page, rgkulturu, L"Kullanıcı Türü", {8, 204, 387, 246}, {L"Yeni ", L"Eski "}, 2, ID_RGKULTURU_0);
  lblhedef = label(page, L"Hedef Klasör", {10, 256, 300, 272}, kSmallFont);
  edloadpath = read_only_edit(page, L"D:\\VelmoraAHBS\\setup", {8, 274, 302, 296});
  btnkurulumsec = button(page, L"Gö&zat", {308, 272, 383, 297}, ID_KURULUMSEC);
  lbluyari = label(page, L"", {8, 304, 387, 322}, kSmallBoldFont);

  // Page 3: installing programs.
  page = TabSheets[3];
  RzLabel4 = label(page, L"Programlar kuruluyor...", {10, 6, 390, 32}, kTitleFont);
  edprogramloadlist = memo(page, {10, 40, 388, 404}, kWindowFont, WS_VSCROLL);

  // Page 4: data operations.
  page = TabSheets[4];
  RzLabel5 = label(page, L"Data İşlemleri", {10, 6, 390, 32}, kTitleFont);
  radio_group(page, rgdataturu, L"Data Türü", {8, 34, 387, 104},
              {L"Yeni data", L"Varolan veritabanı dosyasını ekle", L"Yedek dosyadan ekle"}, 1, ID_RGDATATURU_0);
  RzLabel13 = label(page, L"Dosya Seç", {10, 110, 300, 124}, kWindowFont);
  edvtdosyasec = read_only_edit(page, L"D:\\VelmoraAHBS", {8, 126, 302, 148});
  btnvtdosyasec = button(page, L"Gö&zat", {308, 124, 383, 149}, ID_VTDOSYASEC);
  edvtmdf = read_only_edit(page, L"", {8, 154, 387, 176});
  edvtldf = read_only_edit(page, L"", {8, 180, 387, 202});
  Label8 = label(page, L"Veritabanı Adı", {10, 208, 200, 222}, kWindowFont);
  eattachveritabani = control(page, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, {8, 224, 387, 246}, kWindowFont,
                              ID_EATTACHVERITABANI, WS_EX_CLIENTEDGE);
  Label9 = label(page, L"SQL Server Sürümü", {10, 254, 130, 270}, kWindowFont);
  lblattachdbversion = label(page, L"(Bilinmiyor)", {132, 253, 387, 271}, kVersionFont);
  RzLabel9 = label(page, L"Hedef Klasör", {10, 276, 200, 290}, kWindowFont);
  edvtdosyahedef = read_only_edit(page, L"D:\\VelmoraAHBS\\Data", {8, 292, 387, 314});
  btnvtolustur = button(page, L"&Vt Oluştur", {283, 324, 387, 352}, ID_VTOLUSTUR);

  // Page 5: finished.
  RzLabel6 = label(TabSheets[5], L"Kurulum işlemleri tamamlandı", {10, 170, 392, 206}, kFinishedFont);

  // Bottom bar with the three buttons, made after the pages so that Tab reaches them last.
  // Access keys: G(eri), (İ)L(eri), (Çı)K(ış); the page buttons use Z and V, so none clash.
  RzPanel1 = panel(hwnd_, {0, kPagesHeight, kClientWidth, kClientHeight}, nullptr, true);
  btngeri = button(RzPanel1, L"&Geri", {336, 6, 336 + 75, 6 + 25}, ID_GERI);
  btnileri = button(RzPanel1, L"İ&leri", {412, 6, 412 + 75, 6 + 25}, ID_ILERI);
  btncikis = button(RzPanel1, L"Çı&kış", {520, 6, 520 + 75, 6 + 25}, ID_CIKIS);
  // "İleri" is the default button: Enter presses it (see app::SetDefaultButton).
  SetWindowLongW(btnileri, GWL_STYLE, GetWindowLongW(btnileri, GWL_STYLE) | BS_DEFPUSHBUTTON);
  app::SetDefaultButton(hwnd_, btnileri);

  SetActivePageIndex(0);
}

void Tfrmsetup::ApplyDpi(UINT dpi) {
  layout_.Apply(dpi);
  if (side_picture_) DeleteObject(side_picture_);
  side_picture_ = app::LoadPngBitmap(IDR_SIDE_PICTURE, app::Scale(kColumnWidth, dpi), app::Scale(kPagesHeight, dpi));
  SetWindowLongPtrW(Image1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(side_picture_));
  const std::array<std::pair<HWND, int>, 6> pictures{{{btngeri, IDR_BTN_BACK},
                                                       {btnileri, IDR_BTN_NEXT},
                                                       {btncikis, IDR_BTN_EXIT},
                                                       {btnkurulumsec, IDR_BTN_BROWSE},
                                                       {btnvtdosyasec, IDR_BTN_BROWSE},
                                                       {btnvtolustur, IDR_BTN_DATABASE}}};
  for (size_t i = 0; i < pictures.size(); ++i) {
    HIMAGELIST list = app::MakeButtonImageList(pictures[i].second, app::Scale(16, dpi));
    BUTTON_IMAGELIST bil{list, {app::Scale(4, dpi), 0, app::Scale(2, dpi), 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    SendMessageW(pictures[i].first, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    if (button_images_[i]) ImageList_Destroy(button_images_[i]);
    button_images_[i] = list;
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

HBRUSH Tfrmsetup::ColourFor(HWND control, HDC dc) {
  const bool info_background = control == edsistembilgi || control == edyazilimbilgileri || control == edloadpath ||
                               control == edvtdosyasec || control == edvtmdf || control == edvtldf ||
                               control == edvtdosyahedef;
  if (control == RzLabel14 || control == lbluyari) SetTextColor(dc, kRed);
  if (control == lblattachdbversion) SetTextColor(dc, kDarkGrey);
  if (info_background) {
    SetBkColor(dc, GetSysColor(COLOR_INFOBK));
    return info_brush_;
  }
  // Everything else sits on a white page; the bottom bar keeps the face colour.
  if (GetParent(control) == RzPanel1) return nullptr;
  SetBkColor(dc, RGB(255, 255, 255));
  return white_brush_;
}

void Tfrmsetup::OnCommand(int id, int code) {
  if (code != BN_CLICKED) return;
  switch (id) {
    case ID_GERI: btngeriClick(nullptr); break;
    case ID_ILERI: btnileriClick(nullptr); break;
    case ID_CIKIS: btncikisClick(nullptr); break;
    case ID_RGKURULUMTURU_0:
    case ID_RGKURULUMTURU_1: rgkurulumturuClick(nullptr); break;
    case ID_RGKULTURU_0:
    case ID_RGKULTURU_1: rgkulturuClick(nullptr); break;
    case ID_KURULUMSEC: btnkurulumsecClick(nullptr); break;
    case ID_RGDATATURU_0:
    case ID_RGDATATURU_1:
    case ID_RGDATATURU_2: rgdataturuClick(nullptr); break;
    case ID_VTDOSYASEC: btnvtdosyasecClick(nullptr); break;
    case ID_VTOLUSTUR: btnvtolusturClick(nullptr); break;
    default: break;
  }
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
      if (wparam == tmrload.Id() && tmrload.Enabled()) app::Guard([&] { tmrloadTimer(nullptr); });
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
