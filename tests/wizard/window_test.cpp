// The wizard window as it first shows: pages, controls, texts, fonts and the reset on show.
#include <gtest/gtest.h>

#include "app/app.h"
#include "download/download_window.h"
#include "support/wizard_support.h"

namespace {

using WizardWindow = WizardTest;

std::wstring FontFace(HWND control, int* pixels = nullptr, bool* bold = nullptr) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  if (pixels) *pixels = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  if (bold) *bold = lf.lfWeight >= FW_BOLD;
  return lf.lfFaceName;
}

// The text as the user reads it: an access key's "&" is not shown.
std::wstring ShownText(HWND control) {
  std::wstring text = app::GetText(control);
  if (const size_t amp = text.find(L'&'); amp != std::wstring::npos) text.erase(amp, 1);
  return text;
}

SIZE ClientSize(HWND wnd) {
  RECT r;
  GetClientRect(wnd, &r);
  return {r.right, r.bottom};
}

}  // namespace

TEST_F(WizardWindow, EveryControlCarriesItsText) {
  Tfrmsetup& w = *wizard;
  const std::pair<HWND, const wchar_t*> texts[] = {
      {w.btngeri, L"Geri"},
      {w.btnileri, L"İleri"},
      {w.btncikis, L"Çıkış"},
      {w.welcome_title, L"VelmoraAHBS Kurulum Sihirbazına \r\nHoşgeldiniz."},
      {w.welcome_text,
       L"Kur şimdi Velmora AHBS programını bilgisayarınıza \r\nyükleyecektir.\r\n\r\nDevam etmeden önce çalışan "
       L"programları kapatmanız \r\ntavsiye edilir.\r\n\r\nDevam etmek için İleri'ye, Çıkmak için Çıkış'a basınız."},
      {w.admin_warning, L"Velmora Setup programını yönetici olarak başlatmanız gerekmektedir."},
      {w.requirements_title, L"Sistem Gereksinimleri"},
      {w.requirements_text,
       L"Bu bölümde ana makine yedek makine seçimi yaparak, \r\nkurulum yapılacak bilgisayardaki program "
       L"gereksinimleri \r\nbelirlenmelidir."},
      {w.rgkurulumturu.box, L"Kurulum Turu"},
      {w.rgkurulumturu.items[0], L"Ana"},
      {w.rgkurulumturu.items[1], L"Yedek"},
      {w.system_info_title, L"Sistem Bilgileri"},
      {w.edsistembilgi, L""},
      {w.chkgrp.box, L"Kurulum Gereksinimleri"},
      {w.chkgrp.items[0], L"Velmora"},
      {w.chkgrp.items[1], L"Windows Installer 3.1"},
      {w.chkgrp.items[2], L"Net Framework 4.5"},
      {w.chkgrp.items[3], L"Sql Server 2019 Express "},
      {w.chkgrp.items[4], L"Ark Signer"},
      {w.chkgrp.items[5], L"Akis"},
      {w.chkgrp.items[6], L"SQL Management"},
      {w.chkgrp.items[7], L"Velmora Hasta Kabul"},
      {w.location_title, L"Kurulum Yeri Belirleyin"},
      {w.location_text,
       L"VelmoraAHBS kullanıcı türü seçimi yapınız. Kullanıcı türü Eski ise \r\nVelmoraAHBS dosyasının olduğu "
       L"klasörü seçiniz. Yeni kullanıcı için \r\nbelirlenen klasörü veya farklı bir klasöre kurmak isterseniz, "
       L"Gözat \r\nbutonuna tıklayın ve başka bir klasör seçin.\r\n\r\nDevam etmek için ileri'ye tıklayın.\r\n\r\nEn "
       L"az 1 Gb boş disk alanı gerekmektedir."},
      {w.rgkulturu.box, L"Kullanıcı Türü"},
      {w.rgkulturu.items[0], L"Yeni "},
      {w.rgkulturu.items[1], L"Eski "},
      {w.lblhedef, L"Hedef Klasör"},
      {w.edloadpath, L"D:\\VelmoraAHBS\\setup"},
      {w.btnkurulumsec, L"Gözat"},
      {w.installing_title, L"Programlar kuruluyor..."},
      {w.edprogramloadlist, L""},
      {w.data_title, L"Data İşlemleri"},
      {w.rgdataturu.box, L"Data Türü"},
      {w.rgdataturu.items[0], L"Yeni data"},
      {w.rgdataturu.items[1], L"Varolan veritabanı dosyasını ekle"},
      {w.rgdataturu.items[2], L"Yedek dosyadan ekle"},
      {w.data_file_label, L"Dosya Seç"},
      {w.edvtdosyasec, L"D:\\VelmoraAHBS"},
      {w.btnvtdosyasec, L"Gözat"},
      {w.database_name_label, L"Veritabanı Adı"},
      {w.server_version_label, L"SQL Server Sürümü"},
      {w.lblattachdbversion, L"(Bilinmiyor)"},
      {w.data_target_label, L"Hedef Klasör"},
      {w.edvtdosyahedef, L"D:\\VelmoraAHBS\\Data"},
      {w.btnvtolustur, L"Vt Oluştur"},
      {w.finished_text, L"Kurulum işlemleri tamamlandı"},
  };
  for (const auto& [control, text] : texts) {
    ASSERT_NE(control, nullptr) << app::WideToUtf8(text);
    EXPECT_EQ(ShownText(control), text);
  }
  EXPECT_EQ(app::GetText(w.Handle()), L"VelmoraAHBS Kurulum");
  EXPECT_EQ(app::MemoLines(w.edyazilimbilgileri).size(), 3u);
}

TEST_F(WizardWindow, FontsSizesAndWindowShape) {
  Tfrmsetup& w = *wizard;
  const UINT dpi = app::WindowDpi(w.Handle());
  auto px = [dpi](int at96) { return app::Scale(at96, dpi); };
  struct FontCase {
    HWND control;
    const wchar_t* face;
    int pixels;
    bool bold;
  } fonts[] = {
      {w.welcome_title, L"Segoe UI", 19, true},        {w.requirements_title, L"Segoe UI", 19, true},
      {w.welcome_text, L"Segoe UI", 13, false},       {w.admin_warning, L"Segoe UI", 11, true},
      {w.edsistembilgi, L"Segoe UI", 9, false},   {w.edyazilimbilgileri, L"Tahoma", 9, false},
      {w.lblattachdbversion, L"Verdana", 11, true}, {w.finished_text, L"Segoe UI", 24, false},
      {w.btnileri, L"Tahoma", 11, false},
  };
  for (const auto& f : fonts) {
    int pixels = 0;
    bool bold = false;
    EXPECT_EQ(FontFace(f.control, &pixels, &bold), f.face);
    EXPECT_EQ(pixels, px(f.pixels));
    EXPECT_EQ(bold, f.bold);
  }
  const SIZE client = ClientSize(w.Handle());
  EXPECT_EQ(client.cx, px(604));
  EXPECT_EQ(client.cy, px(454));
  EXPECT_EQ(ClientSize(w.pcmain).cx, px(395));
  EXPECT_EQ(ClientSize(w.pcmain).cy, px(413));
  EXPECT_EQ(ClientSize(w.side_image).cx, px(209));
  EXPECT_EQ(ClientSize(w.button_bar).cy, px(41));
  for (HWND button : {w.btngeri, w.btnileri, w.btncikis}) {
    RECT r;
    GetWindowRect(button, &r);
    EXPECT_EQ(r.right - r.left, px(75));
    EXPECT_EQ(r.bottom - r.top, px(25));
    // Each of the bar's buttons carries a picture.
    BUTTON_IMAGELIST images{};
    SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
    EXPECT_NE(images.himl, nullptr);
  }
  const LONG style = GetWindowLongW(w.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  EXPECT_FALSE(w.tmrload.Enabled());
  // The program's own waits (the tests' wizards use shorter ones).
  const Tfrmsetup product;
  EXPECT_EQ(product.tmrload.Interval(), 1000u);
  EXPECT_EQ(product.ReportCheckInterval, std::chrono::seconds(1));
  EXPECT_EQ(product.ReportSettleTime, std::chrono::seconds(1));
  EXPECT_EQ(product.DownloadStartDelay, std::chrono::seconds(2));
  EXPECT_EQ(TFDosyaIndir().StartDelay, std::chrono::seconds(2));
  EXPECT_EQ(product.InstallWaitLimit, std::chrono::minutes(60));
  EXPECT_EQ(w.data_file_dialog.Filter, L"LOG Dosyaları (*.ldf)|*.ldf");
  EXPECT_FALSE(w.conBase.Connected());
}

TEST_F(WizardWindow, ShowResetsToThePageZeroState) {
  Tfrmsetup& w = *wizard;
  EXPECT_EQ(w.ActivePageIndex(), 0);
  EXPECT_EQ(w.record.machine_type, 0);
  EXPECT_EQ(w.record.user_type, 0);
  EXPECT_EQ(w.record.install_folder, L"D:\\VelmoraAHBS\\setup");
  EXPECT_TRUE(IsWindowVisible(w.TabSheets[0]));
  for (int i = 1; i < Tfrmsetup::kPageCount; ++i) EXPECT_FALSE(IsWindowVisible(w.TabSheets[static_cast<size_t>(i)]));
  EXPECT_FALSE(app::IsShown(w.btngeri));
  EXPECT_TRUE(app::IsEnabled(w.btnileri));
  EXPECT_TRUE(app::IsEnabled(w.btncikis));
  EXPECT_EQ(w.rgkurulumturu.ItemIndex(), 0);
  EXPECT_EQ(w.rgkulturu.ItemIndex(), 0);
  for (int i = 0; i < w.chkgrp.Count(); ++i) EXPECT_FALSE(w.chkgrp.Checked(i));
}

TEST_F(WizardWindow, FollowsADpiChange) {
  Tfrmsetup& w = *wizard;
  RECT r;
  GetWindowRect(w.Handle(), &r);
  RECT suggested{r.left, r.top, r.left + (r.right - r.left) * 3 / 2, r.top + (r.bottom - r.top) * 3 / 2};
  SendMessageW(w.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT button;
  GetWindowRect(w.btnileri, &button);
  EXPECT_EQ(button.right - button.left, app::Scale(75, 144));
  int pixels = 0;
  FontFace(w.welcome_title, &pixels);
  EXPECT_EQ(pixels, app::Scale(19, 144));
}

TEST(ApplicationLayer, TitleAndFullStop) {
  EXPECT_EQ(app::TitleFromExeName(L"VelmoraSetup.exe"), L"Velmorasetup");
  EXPECT_EQ(app::TitleFromExeName(L"VELMORA.SETUP.EXE"), L"Velmora");
  EXPECT_EQ(app::WithFullStop(L"Dosya bulunamadı"), L"Dosya bulunamadı.");
  EXPECT_EQ(app::WithFullStop(L"Bitti."), L"Bitti.");
}

TEST(ApplicationLayer, AnErrorLeavingAHandlerIsShownAndTheProgramGoesOn) {
  ScriptedAnswers answers;
  app::Guard([] { throw velmora::Failure(L"Rapor okunamadı"); });
  app::Guard([] { throw std::runtime_error("disk full."); });
  ASSERT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(answers.boxes[0].text, L"Rapor okunamadı.");
  EXPECT_EQ(answers.boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
  EXPECT_EQ(answers.boxes[0].caption, app::Title());
  EXPECT_EQ(answers.boxes[1].text, L"disk full.");
}

namespace {

// Handles pending messages the way the program's loop does (Enter, Tab and access keys included).
void PumpKeys() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (app::HandleDialogKeys(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void PressKey(HWND focus, WPARAM key) {
  SetFocus(focus);
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  PumpKeys();
}

}  // namespace

TEST_F(WizardWindow, KeyboardTabOrderDefaultButtonAndAccessKeys) {
  Tfrmsetup& w = *wizard;
  SetForegroundWindow(w.Handle());
  // Page 2 in reading order: the user-type group, the target's edit, "Gözat", then the bar's buttons.
  w.SetActivePageIndex(2);
  app::SetShown(w.btngeri, true);
  const HWND expected[] = {w.rgkulturu.items[0], w.edloadpath, w.btnkurulumsec, w.btngeri, w.btnileri, w.btncikis};
  HWND at = expected[0];
  for (size_t i = 1; i < std::size(expected); ++i) {
    at = GetNextDlgTabItem(w.Handle(), at, FALSE);
    EXPECT_EQ(at, expected[i]) << "tab stop " << i;
  }
  // Access keys are unique among the bar and each page's buttons.
  for (int page = 0; page < Tfrmsetup::kPageCount; ++page) {
    std::wstring keys;
    std::vector<HWND> buttons = {w.btngeri, w.btnileri, w.btncikis};
    if (page == 2) buttons.push_back(w.btnkurulumsec);
    if (page == 4) buttons.insert(buttons.end(), {w.btnvtdosyasec, w.btnvtolustur});
    for (HWND b : buttons) {
      const std::wstring text = app::GetText(b);
      const size_t amp = text.find(L'&');
      ASSERT_NE(amp, std::wstring::npos) << app::WideToUtf8(text);
      const wchar_t key = static_cast<wchar_t>(towlower(text[amp + 1]));
      EXPECT_EQ(keys.find(key), std::wstring::npos) << "access key clash on page " << page;
      keys.push_back(key);
    }
  }
  // Enter presses "İleri" from an edit; Esc closes nothing.
  w.SetActivePageIndex(0);
  app::SetShown(w.btngeri, false);
  PressKey(w.btncikis, VK_ESCAPE);
  EXPECT_TRUE(IsWindow(w.Handle()));
  PressKey(w.btnileri, VK_RETURN);
  PumpUntil([&] { return w.ActivePageIndex() == 1 && IsWindowEnabled(w.Handle()); }, 20000);
  EXPECT_EQ(w.ActivePageIndex(), 1);
  PressKey(w.edsistembilgi, VK_RETURN);
  PumpUntil([&] { return w.ActivePageIndex() == 2; }, 5000);
  EXPECT_EQ(w.ActivePageIndex(), 2);
}
