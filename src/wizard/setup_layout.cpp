// The wizard window's controls, page by page, in 96-DPI units, and their layout at the window's DPI:
// labels as tall as their measured text, the window as tall as its tallest page needs.
#include "wizard/setup_window.h"

#include <commctrl.h>

#include <algorithm>

#include "app/app.h"
#include "app/pictures.h"
#include "resource_ids.h"

namespace {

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

std::wstring Lines(std::initializer_list<const wchar_t*> lines) {
  std::wstring text;
  for (const wchar_t* line : lines) {
    if (!text.empty() || line != *lines.begin()) text += L"\r\n";
    text += line;
  }
  return text;
}

// Makes the controls of a page and places them in the layout.
struct ControlMaker {
  app::Layout& layout;
  HINSTANCE instance = GetModuleHandleW(nullptr);

  HWND panel(HWND parent, RECT rect, HBRUSH background, app::Fit fit = app::Fit::kFixed, bool groove = false) {
    HWND wnd = Tfrmsetup::NewPanel(parent, background, groove);
    layout.Add(wnd, rect, kWindowFont, fit);
    return wnd;
  }
  HWND control(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, RECT rect, app::FontSpec font,
               int id = 0, DWORD ex_style = 0, app::Fit fit = app::Fit::kFixed) {
    HWND wnd = CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    layout.Add(wnd, rect, font, fit);
    return wnd;
  }
  // A label is as tall as its text needs at the DPI; what lies below it moves down.
  HWND label(HWND parent, const std::wstring& text, RECT rect, app::FontSpec font) {
    return control(parent, L"STATIC", text, SS_LEFT | SS_NOPREFIX, rect, font, 0, 0, app::Fit::kText);
  }
  HWND read_only_edit(HWND parent, const std::wstring& text, RECT rect) {
    return control(parent, L"EDIT", text, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, rect, kWindowFont, 0,
                   WS_EX_CLIENTEDGE);
  }
  HWND memo(HWND parent, RECT rect, app::FontSpec font, DWORD scroll = 0) {
    return control(parent, L"EDIT", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | scroll | WS_TABSTOP, rect, font);
  }
  HWND button(HWND parent, const std::wstring& text, RECT rect, int id) {
    return control(parent, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, rect, kWindowFont, id);
  }
  void radio_group(HWND parent, app::RadioGroup& group, const std::wstring& caption, RECT rect,
                   std::initializer_list<const wchar_t*> items, int columns, int first_id) {
    group.box = control(parent, L"BUTTON", caption, BS_GROUPBOX, rect, kWindowFont);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    const int column_width = (rect.right - rect.left - 16) / columns;
    const int row_height = (rect.bottom - rect.top - 22) / rows;
    int i = 0;
    for (const wchar_t* item : items) {
      const int col = i / rows, row = i % rows;
      const int x = rect.left + 10 + col * column_width, y = rect.top + 17 + row * row_height;
      group.items.push_back(control(parent, L"BUTTON", item, BS_AUTORADIOBUTTON | WS_TABSTOP | (i == 0 ? WS_GROUP : 0),
                                    RECT{x, y, x + column_width - 4, y + std::min(18, row_height)}, kWindowFont,
                                    first_id + i));
      ++i;
    }
  }
};

}  // namespace

void Tfrmsetup::CreateFirstPage() {
  ControlMaker make{layout_};
  // Picture column and page panels. They take the height the window grows by when a page's texts need
  // more than the design gives.
  constexpr auto kStretch = app::Fit::kStretch;
  body_panel = make.panel(hwnd_, {0, 0, kClientWidth, kPagesHeight}, nullptr, kStretch);
  side_column = make.panel(body_panel, {0, 0, kColumnWidth, kPagesHeight}, nullptr, kStretch);
  side_image = NewPicture(side_column);
  layout_.Add(side_image, {0, 0, kColumnWidth, kPagesHeight}, kWindowFont, kStretch);
  pcmain = make.panel(body_panel, {kColumnWidth, 0, kClientWidth, kPagesHeight}, white_brush_, kStretch);
  for (auto& sheet : TabSheets)
    sheet = make.panel(pcmain, {0, 0, kClientWidth - kColumnWidth, kPagesHeight}, white_brush_, kStretch);

  // Page 0: welcome.
  HWND page = TabSheets[0];
  welcome_title =
      make.label(page, Lines({L"VelmoraAHBS Kurulum Sihirbazına ", L"Hoşgeldiniz."}), {14, 14, 390, 70}, kTitleFont);
  welcome_text = make.label(page,
                        Lines({L"Kur şimdi Velmora AHBS programını bilgisayarınıza ", L"yükleyecektir.", L"",
                               L"Devam etmeden önce çalışan programları kapatmanız ", L"tavsiye edilir.", L"",
                               L"Devam etmek için İleri'ye, Çıkmak için Çıkış'a basınız."}),
                        {14, 84, 390, 210}, kTextFont);
  // Shown when others than administrators may write the program folder (the start's check says so).
  folder_warning = make.label(page, L"", {8, 300, 393, 366}, kSmallBoldFont);
  admin_warning = make.label(page, L"Velmora Setup programını yönetici olarak başlatmanız gerekmektedir.",
                         {8, 370, 393, 388}, kSmallBoldFont);

  // Bottom bar with the three buttons, made after the page panels so that Tab reaches them last.
  // Access keys: G(eri), (İ)L(eri), (Çı)K(ış); the page buttons use Z and V, so none clash.
  button_bar =
      make.panel(hwnd_, {0, kPagesHeight, kClientWidth, kClientHeight}, nullptr, app::Fit::kFollowBottom, true);
  btngeri = make.button(button_bar, L"&Geri", {336, 6, 336 + 75, 6 + 25}, ID_GERI);
  btnileri = make.button(button_bar, L"İ&leri", {412, 6, 412 + 75, 6 + 25}, ID_ILERI);
  btncikis = make.button(button_bar, L"Çı&kış", {520, 6, 520 + 75, 6 + 25}, ID_CIKIS);
  // "İleri" is the default button: Enter presses it (see app::SetDefaultButton).
  SetWindowLongW(btnileri, GWL_STYLE, GetWindowLongW(btnileri, GWL_STYLE) | BS_DEFPUSHBUTTON);
  app::SetDefaultButton(hwnd_, btnileri);
  // Hidden from the start, as the reset on show leaves it: the first paint comes before that reset.
  app::SetShown(btngeri, false);

  SetActivePageIndex(0);
}

void Tfrmsetup::CreateLaterPages() {
  if (later_pages_made_) return;
  later_pages_made_ = true;
  ControlMaker make{layout_};
  // Page 1: system requirements.
  HWND page = TabSheets[1];
  requirements_title = make.label(page, L"Sistem Gereksinimleri", {10, 6, 390, 32}, kTitleFont);
  requirements_text = make.label(page,
                         Lines({L"Bu bölümde ana makine yedek makine seçimi yaparak, ",
                                L"kurulum yapılacak bilgisayardaki program gereksinimleri ", L"belirlenmelidir."}),
                         {10, 34, 393, 86}, kTextFont);
  make.radio_group(page, rgkurulumturu, L"Kurulum Turu", {8, 88, 387, 130}, {L"Ana", L"Yedek"}, 2, ID_RGKURULUMTURU_0);
  system_info_title = make.label(page, L"Sistem Bilgileri", {10, 134, 387, 150}, kSmallBoldFont);
  pnlsistem = make.panel(page, {8, 151, 387, 265}, white_brush_);
  edsistembilgi = make.memo(pnlsistem, {2, 2, 189, 112}, kSystemMemoFont);
  edyazilimbilgileri = make.memo(pnlsistem, {191, 2, 377, 112}, kSoftwareMemoFont);
  SetWindowTextW(edyazilimbilgileri, L"İşl.Sis:\r\nJava:\r\nNet Fr.:");
  {
    chkgrp.box = make.control(page, L"BUTTON", L"Kurulum Gereksinimleri", BS_GROUPBOX, {8, 268, 387, 408}, kWindowFont);
    const auto& items = kComponentCaptions;
    for (int i = 0; i < 8; ++i) {
      const int col = i / 4, row = i % 4;
      const int x = 18 + col * 185, y = 286 + row * 29;
      chkgrp.items.push_back(make.control(page, L"BUTTON", items[i], BS_AUTOCHECKBOX | WS_TABSTOP,
                                          {x, y, x + 180, y + 18}, kWindowFont, ID_CHKGRP_0 + i));
    }
  }

  // Page 2: install location.
  page = TabSheets[2];
  location_title = make.label(page, L"Kurulum Yeri Belirleyin", {10, 6, 390, 32}, kTitleFont);
  location_text =
      make.label(page,
                 Lines({L"VelmoraAHBS kullanıcı türü seçimi yapınız. Kullanıcı türü Eski ise ",
                        L"VelmoraAHBS dosyasının olduğu klasörü seçiniz. Yeni kullanıcı için ",
                        L"belirlenen klasörü veya farklı bir klasöre kurmak isterseniz, Gözat ",
                        L"butonuna tıklayın ve başka bir klasör seçin.", L"", L"Devam etmek için ileri'ye tıklayın.",
                        L"", L"En az 1 Gb boş disk alanı gerekmektedir."}),
                 {6, 34, 394, 196}, kSmallFont);
  make.radio_group(page, rgkulturu, L"Kullanıcı Türü", {8, 204, 387, 246}, {L"Yeni ", L"Eski "}, 2, ID_RGKULTURU_0);
  lblhedef = make.label(page, L"Hedef Klasör", {10, 256, 300, 272}, kSmallFont);
  edloadpath = make.read_only_edit(page, kFirstInstallFolder, {8, 274, 302, 296});
  btnkurulumsec = make.button(page, L"Gö&zat", {308, 272, 383, 297}, ID_KURULUMSEC);
  lbluyari = make.label(page, L"", {8, 304, 387, 322}, kSmallBoldFont);

  // Page 3: installing programs.
  page = TabSheets[3];
  installing_title = make.label(page, L"Programlar kuruluyor...", {10, 6, 390, 32}, kTitleFont);
  edprogramloadlist = make.memo(page, {10, 40, 388, 404}, kWindowFont, WS_VSCROLL);

  // Page 4: data operations.
  page = TabSheets[4];
  data_title = make.label(page, L"Data İşlemleri", {10, 6, 390, 32}, kTitleFont);
  make.radio_group(page, rgdataturu, L"Data Türü", {8, 34, 387, 104},
                   {L"Yeni data", L"Varolan veritabanı dosyasını ekle", L"Yedek dosyadan ekle"}, 1, ID_RGDATATURU_0);
  data_file_label = make.label(page, L"Dosya Seç", {10, 110, 300, 124}, kWindowFont);
  edvtdosyasec = make.read_only_edit(page, L"D:\\VelmoraAHBS", {8, 126, 302, 148});
  btnvtdosyasec = make.button(page, L"Gö&zat", {308, 124, 383, 149}, ID_VTDOSYASEC);
  edvtmdf = make.read_only_edit(page, L"", {8, 154, 387, 176});
  edvtldf = make.read_only_edit(page, L"", {8, 180, 387, 202});
  database_name_label = make.label(page, L"Veritabanı Adı", {10, 208, 200, 222}, kWindowFont);
  eattachveritabani = make.control(page, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, {8, 224, 387, 246}, kWindowFont,
                                   ID_EATTACHVERITABANI, WS_EX_CLIENTEDGE);
  server_version_label = make.label(page, L"SQL Server Sürümü", {10, 254, 130, 270}, kWindowFont);
  lblattachdbversion = make.label(page, L"(Bilinmiyor)", {132, 253, 387, 271}, kVersionFont);
  data_target_label = make.label(page, L"Hedef Klasör", {10, 276, 200, 290}, kWindowFont);
  edvtdosyahedef = make.read_only_edit(page, L"D:\\VelmoraAHBS\\Data", {8, 292, 387, 314});
  btnvtolustur = make.button(page, L"&Vt Oluştur", {283, 324, 387, 352}, ID_VTOLUSTUR);
  data_status = make.label(page, L"", {10, 322, 278, 354}, kSmallFont);

  // Page 5: finished.
  finished_text = make.label(TabSheets[5], L"Kurulum işlemleri tamamlandı", {10, 170, 392, 206}, kFinishedFont);

  // A later page may need a taller window than page 0 did: then the picture column is made anew for it.
  const int extra = layout_.ExtraHeight();
  layout_.Apply(layout_.Dpi());
  if (layout_.ExtraHeight() != extra)
    ApplyDpi(layout_.Dpi());
  else
    PictureButtons(layout_.Dpi(), false);
}

void Tfrmsetup::ApplyDpi(UINT dpi) {
  layout_.Apply(dpi);
  FitWindow();
  RECT column;
  GetClientRect(side_image, &column);
  HBITMAP old_picture = side_picture_;
  side_picture_ = app::LoadPngBitmap(IDR_SIDE_PICTURE, column.right, column.bottom);
  ShowPicture(side_image, side_picture_);
  if (old_picture) DeleteObject(old_picture);
  PictureButtons(dpi, true);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Tfrmsetup::Relayout() {
  const int extra = layout_.ExtraHeight();
  layout_.Place();
  if (layout_.ExtraHeight() != extra) ApplyDpi(layout_.Dpi());
}

// The client area is the design's, scaled, and as much taller as the tallest page needs; the frame is
// the one the window has.
void Tfrmsetup::FitWindow() {
  const UINT dpi = layout_.Dpi();
  const int width = app::Scale(kClientWidth, dpi), height = app::Scale(kClientHeight, dpi) + layout_.ExtraHeight();
  RECT client, outer;
  GetClientRect(hwnd_, &client);
  GetWindowRect(hwnd_, &outer);
  if (client.right == width && client.bottom == height) return;
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left - client.right + width,
               outer.bottom - outer.top - client.bottom + height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The buttons' pictures at the DPI; with all false only the buttons that have none yet.
void Tfrmsetup::PictureButtons(UINT dpi, bool all) {
  const std::array<std::pair<HWND, int>, 6> pictures{{{btngeri, IDR_BTN_BACK},
                                                      {btnileri, IDR_BTN_NEXT},
                                                      {btncikis, IDR_BTN_EXIT},
                                                      {btnkurulumsec, IDR_BTN_BROWSE},
                                                      {btnvtdosyasec, IDR_BTN_BROWSE},
                                                      {btnvtolustur, IDR_BTN_DATABASE}}};
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (!pictures[i].first || (!all && button_images_[i])) continue;
    HIMAGELIST list = app::MakeButtonImageList(pictures[i].second, app::Scale(16, dpi));
    BUTTON_IMAGELIST bil{list, {app::Scale(4, dpi), 0, app::Scale(2, dpi), 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    SendMessageW(pictures[i].first, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    if (button_images_[i]) ImageList_Destroy(button_images_[i]);
    button_images_[i] = list;
  }
}

HBRUSH Tfrmsetup::ColourFor(HWND control, HDC dc) {
  const bool info_background = control == edsistembilgi || control == edyazilimbilgileri || control == edloadpath ||
                               control == edvtdosyasec || control == edvtmdf || control == edvtldf ||
                               control == edvtdosyahedef;
  if (control == admin_warning || control == lbluyari || control == folder_warning) SetTextColor(dc, kRed);
  if (control == lblattachdbversion) SetTextColor(dc, kDarkGrey);
  if (info_background) {
    SetBkColor(dc, GetSysColor(COLOR_INFOBK));
    return info_brush_;
  }
  // Everything else sits on a white page; the bottom bar keeps the face colour.
  if (GetParent(control) == button_bar) return nullptr;
  SetBkColor(dc, RGB(255, 255, 255));
  return white_brush_;
}
