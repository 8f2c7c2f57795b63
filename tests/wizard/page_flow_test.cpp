// Moving between the pages with "İleri" and "Geri", and the Java check before every forward move.
#include <gtest/gtest.h>

#include <functional>

#include <windows.h>

#include <commctrl.h>

#include "app/app.h"
#include "base/log.h"
#include "download/download_window.h"
#include "platform/settings.h"
#include "platform/trust.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

class PageFlow : public WizardTest {
 public:
  struct Buttons {
    int page;
    bool back_visible;
    bool back_enabled;
    bool next_enabled;
  };
  Buttons State() const {
    return {wizard->ActivePageIndex(), app::IsShown(wizard->btngeri), app::IsEnabled(wizard->btngeri),
            app::IsEnabled(wizard->btnileri)};
  }
  // Puts the wizard on a page as if the user had walked there with an empty queue.
  void StandOn(int page) {
    wizard->SetActivePageIndex(page);
    app::SetShown(wizard->btngeri, page > 0);
  }
};

TFDosyaIndir* g_visible_download_window = nullptr;

void CALLBACK LookForDownloadWindow(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (FDosyaIndir && FDosyaIndir->Visible()) g_visible_download_window = FDosyaIndir;
}

// Mid-download: a press of "İleri" that reaches the wizard, then Alt+F4 on the download window.
struct MidDownload {
  Tfrmsetup* wizard = nullptr;
  TFDosyaIndir* window = nullptr;      // the download window the press met
  TFDosyaIndir* after_press = nullptr;  // the newest download window after the press
  bool fetch_running = false;
  bool done = false;
};
MidDownload* g_mid = nullptr;

void CALLBACK PressDuringTheDownload(HWND, UINT, UINT_PTR, DWORD) {
  MidDownload& m = *g_mid;
  if (m.done || !FDosyaIndir || !FDosyaIndir->Visible() || SendMessageW(FDosyaIndir->file_bar, PBM_GETPOS, 0, 0) < 4096)
    return;
  m.done = true;
  m.window = FDosyaIndir;
  m.fetch_running = TFDosyaIndir::FetchRunning();
  m.wizard->btnileriClick();
  m.after_press = FDosyaIndir;
  PostMessageW(m.window->Handle(), WM_SYSKEYDOWN, VK_F4, (1 << 29) | 1);  // bit 29: Alt is down
}

// An installer a killed run left at work: a timer of the test lets it end (and brings Java's folder, as
// the runtime's installer does) after a few looks, noting whether the wizard took input meanwhile.
struct EarlierInstaller {
  HWND wizard = nullptr;
  std::wstring release;
  int ticks = 0;
  bool enabled_seen = false;
};
EarlierInstaller* g_earlier = nullptr;

void CALLBACK LetTheEarlierInstallerEnd(HWND, UINT, UINT_PTR id, DWORD) {
  EarlierInstaller& e = *g_earlier;
  if (IsWindowEnabled(e.wizard)) e.enabled_seen = true;
  if (++e.ticks < 4) return;
  KillTimer(nullptr, id);
  CreateDirectoryW(L"C:\\Program Files\\Java", nullptr);
  WriteUtf8File(e.release, "");
}

}  // namespace

// The rerun of a run killed while Java's installer worked: it needs Java, but starts no fetch beside the
// installer still at work; it waits for it, and once it has ended with Java's folder there, goes on.
TEST_F(PageFlow, ARerunWaitsForTheEarlierRunsJavaInstallerInsteadOfFetchingASecondOne) {
  SetJavaFolders(false, false);
  const std::wstring release = folder + L"birak.txt";
  EarlierRunAtWork earlier(release);
  ASSERT_TRUE(earlier.Started());
  const std::wstring log = folder + L"kurulum.log";
  ASSERT_TRUE(app::log::Open(log));

  StandOn(4);
  EarlierInstaller watch{wizard->Handle(), release};
  g_earlier = &watch;
  const UINT_PTR timer = SetTimer(nullptr, 0, 300, &LetTheEarlierInstallerEnd);
  Click(wizard->btnileri);
  KillTimer(nullptr, timer);
  g_earlier = nullptr;
  app::log::Close();
  earlier.Release();

  EXPECT_GE(watch.ticks, 4) << "the press returned before the earlier installer ended";
  EXPECT_FALSE(watch.enabled_seen) << "the wizard took input while it waited";
  EXPECT_TRUE(answers.boxes.empty()) << "the Java fetch was announced";
  EXPECT_FALSE(TFDosyaIndir::FetchRunning());
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  EXPECT_TRUE(app::IsEnabled(wizard->Handle()));
  const std::string text = ReadBinaryFile(log);
  EXPECT_NE(text.find("waiting for 1 processes of the earlier run: " + std::to_string(earlier.Id())),
            std::string::npos) << text;
  EXPECT_NE(text.find("The earlier run's installers have ended and Java's folder is there now"), std::string::npos)
      << text;
  SetJavaFolders(true, false);
}

TEST_F(PageFlow, AltF4DuringTheJavaDownloadReturnsToThePageWithNoFetchLeft) {
  SetJavaFolders(false, false);
  TestHttpServer& server = TestHttpServer::Get();
  server.Script("body=good-x64.zip\nchunk=1024\nstall_after=8192\n");
  // Plain HTTP needs the package's pin before anything is requested.
  WriteUtf8File(folder + L"settings.ini", "[Download]\r\nHost=127.0.0.1:" + std::to_string(server.port) +
                                              "\r\nSha256X64=" + Sha256OfFile(server.control + L"good-x64.zip") +
                                              "\r\n");
  platform::SetSettingsFile(folder + L"settings.ini");
  StandOn(2);
  MidDownload mid{wizard.get()};
  g_mid = &mid;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &PressDuringTheDownload);
  Click(wizard->btnileri);
  KillTimer(nullptr, timer);
  g_mid = nullptr;
  ASSERT_TRUE(mid.done);
  // The press inside the fetch opened nothing: one information box, one window, one request.
  EXPECT_TRUE(mid.fetch_running);
  EXPECT_EQ(mid.after_press, mid.window);
  EXPECT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(FDosyaIndir, mid.window);
  EXPECT_FALSE(mid.window->Visible());
  EXPECT_TRUE(mid.window->FetchOutcome.Failed());
  EXPECT_EQ(mid.window->FetchOutcome.Detail(), L"Java indirmesi durduruldu");
  EXPECT_FALSE(TFDosyaIndir::FetchRunning());
  // The wizard is back on its page, usable, and nothing fetches behind it.
  EXPECT_EQ(wizard->ActivePageIndex(), 2);
  EXPECT_TRUE(app::IsEnabled(wizard->Handle()));
  EXPECT_TRUE(app::IsEnabled(wizard->btnileri));
  PumpFor(3000);
  EXPECT_EQ(server.Requests().size(), 1u);
  server.Release();
  PumpUntil([] { return DownloadThread == nullptr; }, 40000);
  EXPECT_EQ(DownloadThread, nullptr);
  platform::SetSettingsFile(L"");
  SetJavaFolders(true, false);
}

TEST_F(PageFlow, ButtonsAndPagesFollowThePresses) {
  struct Path {
    const char* name;
    std::function<void(PageFlow&)> walk;
    int page;
    bool back_visible, back_enabled, next_enabled;
  };
  const Path paths[] = {
      {"Ileri from page 0 reaches page 1 with Ileri enabled",
       [](PageFlow& t) { t.Click(t.wizard->btnileri); }, 1, true, true, true},
      {"empty queue with Ana: page 2 passes page 3 and prepares page 4",
       [](PageFlow& t) {
         t.StandOn(2);
         t.Click(t.wizard->btnileri);
       },
       4, true, true, true},
      {"empty queue with Yedek: page 2 lands on page 5 with Ileri disabled",
       [](PageFlow& t) {
         t.StandOn(2);
         t.Click(t.wizard->rgkurulumturu.items[1]);
         t.Click(t.wizard->btnileri);
       },
       5, true, true, false},
      {"Geri from page 5 leaves Ileri disabled",
       [](PageFlow& t) {
         t.StandOn(4);
         t.Click(t.wizard->btnileri);  // 4 -> 5
         t.Click(t.wizard->btngeri);
       },
       4, true, true, false},
      {"Geri from page 2 to 1 enables Ileri again",
       [](PageFlow& t) {
         t.StandOn(2);
         app::SetEnabled(t.wizard->btnileri, false);
         t.Click(t.wizard->btngeri);
       },
       1, true, true, true},
      {"Geri from page 1 hides Geri",
       [](PageFlow& t) {
         t.StandOn(1);
         t.Click(t.wizard->btngeri);
       },
       0, false, true, true},
      {"empty queue, Geri from 4 to 3, Ileri runs only the page-4 entry",
       [](PageFlow& t) {
         t.StandOn(2);
         t.Click(t.wizard->btnileri);
         t.Click(t.wizard->btngeri);
         t.wizard->record.install_folder = L"E:\\Yeni";
         t.wizard->ShowRecord();
         t.Click(t.wizard->btnileri);
       },
       4, true, true, true},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.name);
    wizard = std::make_unique<Tfrmsetup>();
    wizard->Create();
    wizard->Show();
    path.walk(*this);
    const Buttons b = State();
    EXPECT_EQ(b.page, path.page);
    EXPECT_EQ(b.back_visible, path.back_visible);
    EXPECT_EQ(b.back_enabled, path.back_enabled);
    EXPECT_EQ(b.next_enabled, path.next_enabled);
    EXPECT_TRUE(app::IsEnabled(wizard->btncikis));
  }
}

TEST_F(PageFlow, EnteringTheDataPagePreparesIt) {
  StandOn(2);
  wizard->record.install_folder = L"D:\\Foo";
  wizard->ShowRecord();
  wizard->rgdataturu.SetItemIndex(2);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 4);
  EXPECT_EQ(wizard->rgdataturu.ItemIndex(), 0);
  EXPECT_EQ(app::GetText(wizard->edvtdosyahedef), L"D:\\Foo\\Data");
  // Back to page 3 (an empty log) and forward again prepares the page anew, the page-3 entry is not run.
  Click(wizard->btngeri);
  EXPECT_EQ(wizard->ActivePageIndex(), 3);
  EXPECT_TRUE(app::MemoLines(wizard->edprogramloadlist).empty());
  wizard->rgdataturu.SetItemIndex(1);
  Click(wizard->btnileri);
  EXPECT_EQ(wizard->ActivePageIndex(), 4);
  EXPECT_EQ(wizard->rgdataturu.ItemIndex(), 0);
}

TEST_F(PageFlow, WithoutJavaEveryPressOpensANewDownloadWindowAndStays) {
  SetJavaFolders(false, false);
  // The window's fetch meets a closed port and tells the user so; this test looks only at the flow around it.
  WriteUtf8File(folder + L"settings.ini", "[Download]\r\nHost=127.0.0.1:9\r\nSha256X64=" + std::string(64, 'a') +
                                              "\r\nSha256I586=" + std::string(64, 'a') + "\r\n");
  platform::SetSettingsFile(folder + L"settings.ini");
  StandOn(2);
  for (int press = 0; press < 2; ++press) {
    const size_t boxes_before = answers.boxes.size();
    TFDosyaIndir* before = FDosyaIndir;
    Click(wizard->btnileri);
    ASSERT_GE(answers.boxes.size(), boxes_before + 1);
    const AskedBox& info = answers.boxes[boxes_before];
    EXPECT_EQ(info.text, L"Bilgisayarda java bulunamadı, Java kurulumu yapılacaktır.");
    EXPECT_EQ(info.caption, app::Title());
    EXPECT_EQ(info.flags, static_cast<UINT>(MB_OK));
    // A fresh window, shown modally, closed by itself about two seconds later.
    ASSERT_NE(FDosyaIndir, nullptr);
    EXPECT_NE(FDosyaIndir, before);
    EXPECT_TRUE(FDosyaIndir->ShownOnce());
    EXPECT_FALSE(FDosyaIndir->Visible());
    EXPECT_EQ(FDosyaIndir->IslemAdi, L"javaindir");
    EXPECT_EQ(FDosyaIndir->PackageBits, wizard->GetWindowsBitness());
    // It waits the start delay the wizard gave it (the window's own tests show that it does).
    EXPECT_EQ(FDosyaIndir->StartDelay, wizard->DownloadStartDelay);
    EXPECT_EQ(wizard->ActivePageIndex(), 2);
    EXPECT_TRUE(app::IsEnabled(wizard->btnileri));
    EXPECT_TRUE(app::IsEnabled(wizard->Handle()));
  }
  platform::SetSettingsFile(L"");
}

TEST_F(PageFlow, TheJavaFolderUnderProgramFilesX86IsEnough) {
  SetJavaFolders(false, true);
  StandOn(2);
  Click(wizard->btnileri);
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_EQ(wizard->ActivePageIndex(), 4);
  SetJavaFolders(true, false);
}

TEST_F(PageFlow, DownloadWindowShape) {
  SetJavaFolders(false, false);
  TFDosyaIndir* seen = nullptr;
  LONG style = 0;
  RECT client{};
  // Look at the window while it is open (a thread timer fires inside its modal loop; it closes after 2 s).
  wizard->DownloadStartDelay = std::chrono::seconds(2);
  g_visible_download_window = nullptr;
  SetTimer(nullptr, 0, 700, &LookForDownloadWindow);
  Click(wizard->btnileri);
  seen = g_visible_download_window;
  ASSERT_NE(seen, nullptr) << "the download window was not visible while open";
  style = GetWindowLongW(seen->Handle(), GWL_STYLE);
  GetClientRect(seen->Handle(), &client);
  const UINT dpi = app::WindowDpi(seen->Handle());
  EXPECT_EQ(app::GetText(seen->Handle()), L"Java indiriliyor...");
  EXPECT_EQ(client.right, app::Scale(312, dpi));
  EXPECT_EQ(client.bottom, app::Scale(46, dpi));
  EXPECT_FALSE(style & WS_SYSMENU);
  SetJavaFolders(true, false);
}
