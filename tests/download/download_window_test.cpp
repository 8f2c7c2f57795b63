// The download window's progress interface and the download worker against a real HTTP server.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "app/app.h"
#include "app/controls.h"
#include "platform/files.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

int BarPosition(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }
int BarMaximum(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Package(TestHttpServer& server, const std::wstring& name) {
  return platform::ReadFileBytes(server.control + name);
}

}  // namespace

using DownloadWindow = DownloadTest;

TEST_F(DownloadWindow, StatusLineEmptiesOnlyForTheExactDisconnectText) {
  window->OnStatus(L"Connected.");
  EXPECT_EQ(app::GetText(window->position_label), L"Connected.");
  window->OnStatus(L"Disconnected.");
  EXPECT_EQ(app::GetText(window->position_label), L"");
  window->OnStatus(L"disconnected.");
  EXPECT_EQ(app::GetText(window->position_label), L"disconnected.");
}

TEST(DownloadText, LoadingTextFollowsTheRegionalSettings_Locale) {
  struct Case {
    const wchar_t* locale;
    double total, received;
    const wchar_t* text;
  } cases[] = {
      {L"tr-TR", 31457280 / 1024.0, 1048576 / 1024.0, L"Yükleniyor: 30.720,00 >> 1.024,00 Kb"},
      {L"en-US", 31457280 / 1024.0, 1048576 / 1024.0, L"Yükleniyor: 30,720.00 >> 1,024.00 Kb"},
      {L"tr-TR", 0, 1.5, L"Yükleniyor: 0,00 >> 1,50 Kb"},
      {L"en-US", 1234567.891, 0.004, L"Yükleniyor: 1,234,567.89 >> 0.00 Kb"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadingText(c.total, c.received, c.locale), c.text) << c.locale;
}

// The wait hands messages on while it waits, does not stop at the first one, and ends as soon as the
// download it waits for has ended (a wait far longer than any test run cannot end otherwise).
TEST_F(DownloadWindow, WaitWithMessagesHandlesMessagesAndEndsWithTheDownload) {
  struct Poster {
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      ++*reinterpret_cast<int*>(GetPropW(GetDesktopWindow(), L"velmora-wait-test"));
    }
  };
  int ticks = 0;
  SetPropW(GetDesktopWindow(), L"velmora-wait-test", &ticks);
  // Two timers, each firing once: the wait goes on past the first message it handles.
  SetTimer(nullptr, 0, 10, &Poster::Tick);
  SetTimer(nullptr, 0, 20, &Poster::Tick);
  server->Script("body=good-x64.zip\nchunk=8192\ndelay_ms=20\n");
  window->StartDownload(Url(L"/p.zip"), folder + L"package.zip");
  window->WaitWithMessages(24 * 3600 * 1000);
  RemovePropW(GetDesktopWindow(), L"velmora-wait-test");
  EXPECT_TRUE(window->DownloadOutcome().Succeeded()) << app::WideToUtf8(window->DownloadOutcome().Text());
  EXPECT_EQ(ticks, 2);  // both timer messages were dispatched during the wait
}

TEST_F(DownloadWindow, TheEndOfAWorkerNotItsOwnChangesNothing) {
  auto* stray = new TUptDownloadThread(true);  // never started; its end is handed over by hand
  stray->outcome.Succeed();
  window->OnEnded(stray);
  EXPECT_FALSE(window->DownloadOutcome().Ran());
  const auto lines = app::MemoLines(window->messages);
  EXPECT_TRUE(lines.empty() || lines == std::vector<std::wstring>{L""});
}

TEST_F(DownloadWindow, GoodDownloadWritesTheFileAndReportsInOrder_Locale) {
  const std::string body = Package(*server, L"good-x64.zip");
  server->Script("body=good-x64.zip\nchunk=8192\n");
  TextRecorder line(window->position_label);
  const std::wstring file = folder + L"newfolder\\package.zip";  // the missing folder is made
  ASSERT_TRUE(DownloadAndWait(Url(L"/download/Kurulumlar/Setup/p.zip"), file));
  EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
  ASSERT_TRUE(platform::FileExists(file));
  EXPECT_EQ(platform::ReadFileBytes(file), body);
  EXPECT_EQ(BarMaximum(window->file_bar), static_cast<int>(body.size()));
  EXPECT_EQ(BarPosition(window->file_bar), static_cast<int>(body.size()));

  ASSERT_GE(line.texts.size(), 5u);
  EXPECT_EQ(line.texts.front(), L"Idle");
  const auto at = [&](const std::wstring& prefix) {
    return std::find_if(line.texts.begin(), line.texts.end(),
                        [&](const std::wstring& t) { return t.rfind(prefix, 0) == 0; }) - line.texts.begin();
  };
  EXPECT_LT(at(L"Connecting to 127.0.0.1"), at(L"Connected."));
  EXPECT_LT(at(L"Connected."), at(L"Yükleniyor: "));
  EXPECT_LT(at(L"Yükleniyor: "), at(L"Disconnecting."));
  EXPECT_EQ(line.texts[line.texts.size() - 2], L"Disconnecting.");
  EXPECT_EQ(line.texts.back(), L"");  // "Disconnected." empties the line
  EXPECT_EQ(app::GetText(window->position_label), L"");

  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Contains(requests[0], "\"method\": \"GET\""));
  EXPECT_TRUE(Contains(requests[0], "\"path\": \"/download/Kurulumlar/Setup/p.zip\""));
  EXPECT_TRUE(Contains(requests[0], "\"User-Agent\": \"Mozilla/3.0 (compatible; Indy Library)\""));
  EXPECT_TRUE(Contains(requests[0], "\"Accept\": \"text/html, */*\""));
}

TEST_F(DownloadWindow, WithoutContentLengthTheBarMaximumStaysOne) {
  server->Script("body=good-x64.zip\nlength=none\nchunk=4096\n");
  const std::wstring file = folder + L"package.zip";
  ASSERT_TRUE(DownloadAndWait(Url(L"/p.zip"), file));
  EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
  EXPECT_EQ(platform::ReadFileBytes(file), Package(*server, L"good-x64.zip"));
  EXPECT_EQ(BarMaximum(window->file_bar), 1);
}

TEST_F(DownloadWindow, ClientErrorsEndInAFailureWithTheMessageInTheLog) {
  struct Case {
    const char* name;
    std::string scenario;
    int port;  // -1: the server's
  } cases[] = {
      {"404", "status=404\nbody=\n", -1},
      {"500", "status=500\n", -1},
      {"302", "status=302\nlocation=http://127.0.0.1:1/elsewhere.zip\nbody=\n", -1},
      {"refused", "", UnusedPort()},
      {"reset mid-body", "body=good-x64.zip\nchunk=1000\nreset_after=3000\n", -1},
      {"cut short", "body=good-x64.zip\ncut_after=5000\n", -1},
      {"declared longer", "body=good-x64.zip\nlength=99999999\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->Script(c.scenario);
    app::MemoClear(window->messages);
    const std::wstring file = folder + L"package.zip";
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(c.port < 0 ? server->port : c.port) + L"/p.zip";
    ASSERT_TRUE(DownloadAndWait(url, file));
    ASSERT_TRUE(window->DownloadOutcome().Failed());
    EXPECT_NE(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kCanceled);
    EXPECT_FALSE(platform::FileExists(file));
    // The client's message, once, in the window's log.
    EXPECT_FALSE(DownloadError().empty());
    EXPECT_EQ(app::MemoLines(window->messages), std::vector<std::wstring>{DownloadError()});
    EXPECT_TRUE(answers.boxes.empty());  // neither the worker nor the window shows a download's failure
  }
}

TEST_F(DownloadWindow, CancelOfAStalledDownloadReturnsWhileTheWorkerStillWaits) {
  server->Script("body=good-x64.zip\nchunk=1024\nstall_after=4096\n");
  const std::wstring file = folder + L"package.zip";
  window->StartDownload(Url(L"/p.zip"), file);
  ASSERT_TRUE(PumpUntil([&] { return BarPosition(window->file_bar) >= 4096; }, 10000));
  TUptDownloadThread* const worker = DownloadThread;
  ASSERT_NE(worker, nullptr);
  window->CancelDownload();
  // The user-interface thread never waits for the worker: the server still holds the worker's read, and
  // the worker is still there when the cancel has returned.
  EXPECT_EQ(DownloadThread, worker);
  EXPECT_FALSE(window->DownloadRunning());
  ASSERT_NE(window->DownloadOutcome().FailureOf(), nullptr);
  EXPECT_EQ(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kCanceled);
  // The worker still ends on its own; the cancel's outcome stays and nothing is written.
  server->Release();
  ASSERT_TRUE(PumpUntil([] { return DownloadThread == nullptr; }, 30000));
  EXPECT_EQ(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kCanceled);
  EXPECT_FALSE(platform::FileExists(file));
}

TEST_F(DownloadWindow, ACancelledWorkerReportsToNoWindow) {
  server->Script("body=good-x64.zip\nchunk=1024\nstall_after=4096\n");
  window->StartDownload(Url(L"/first.zip"), folder + L"first.zip");
  ASSERT_TRUE(PumpUntil([&] { return BarPosition(window->file_bar) >= 4096; }, 10000));
  window->CancelDownload();
  const std::wstring line_at_cancel = app::GetText(window->position_label);
  const int bar_at_cancel = BarPosition(window->file_bar);
  const auto log_at_cancel = app::MemoLines(window->messages);

  // A newer window, now the newest one, runs its own download while the given-up worker still runs.
  TFDosyaIndir second;
  FDosyaIndir = &second;
  second.Create(nullptr);
  ShowWindow(second.Handle(), SW_SHOWNOACTIVATE);
  second.http->receive_timeout_ms = 5000;
  server->Script("body=good-x64.zip\nchunk=8192\n");
  server->Release();  // the first request goes on and then ends cut short
  second.StartDownload(Url(L"/second.zip"), folder + L"second.zip");
  ASSERT_TRUE(PumpUntil([&] { return second.DownloadOutcome().Ran() && DownloadThread == nullptr; }, 20000));
  EXPECT_TRUE(second.DownloadOutcome().Succeeded()) << app::WideToUtf8(second.DownloadOutcome().Text());
  // The first worker has ended by now (its connection closed); its late words went nowhere.
  PumpFor(6000);
  EXPECT_EQ(app::GetText(window->position_label), line_at_cancel);
  EXPECT_EQ(BarPosition(window->file_bar), bar_at_cancel);
  EXPECT_EQ(app::MemoLines(window->messages), log_at_cancel);
  const auto second_log = app::MemoLines(second.messages);
  EXPECT_TRUE(second_log.empty() || second_log == std::vector<std::wstring>{L""});
  EXPECT_TRUE(second.DownloadOutcome().Succeeded());
  EXPECT_EQ(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kCanceled);
  EXPECT_FALSE(platform::FileExists(folder + L"first.zip"));
  EXPECT_EQ(platform::ReadFileBytes(folder + L"second.zip"), Package(*server, L"good-x64.zip"));
  FDosyaIndir = window.get();
}

TEST_F(DownloadWindow, StalledServerEndsAfterTheReceiveTimeout) {
  server->Script("body=good-x64.zip\nstall_after=2000\n");
  window->http->receive_timeout_ms = 1000;
  const std::wstring file = folder + L"package.zip";
  ASSERT_TRUE(DownloadAndWait(Url(L"/p.zip"), file, 20000));
  EXPECT_TRUE(window->DownloadOutcome().Failed());
  EXPECT_FALSE(platform::FileExists(file));
}

// The worker knows no window: any listener hears its texts and log lines in order and its newest count,
// all before it takes the worker's end.
TEST_F(DownloadWindow, AnyListenerHearsTheWorkerAndTakesItsEnd) {
  struct Listener final : DownloadEvents {
    std::vector<std::wstring> said;
    int64_t received = -1, length = 0;
    bool ended = false;
    app::StepOutcome outcome;
    void OnStatus(const std::wstring& text) override { said.push_back(L"status " + text); }
    void OnLogLine(const std::wstring& line) override { said.push_back(L"log " + line); }
    void OnCount(int64_t count, int64_t total) override {
      EXPECT_FALSE(ended);
      EXPECT_GE(count, received);
      received = count, length = total;
    }
    void OnEnded(TUptDownloadThread* worker) override {
      ended = true;
      outcome = worker->outcome;
      said.push_back(L"ended");
      delete worker;
    }
  };
  const std::string body = Package(*server, L"good-x64.zip");
  struct Case {
    const char* scenario;
    const wchar_t* url;
    bool finished;
  } cases[] = {
      {"chunk=8192\n", L"/p.zip", true},
      {"status=404\n", L"/missing.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    server->Script(std::string("body=good-x64.zip\n") + c.scenario);
    Listener listener;
    auto* worker = new TUptDownloadThread(true);
    worker->url = Url(c.url);
    worker->http = window->http;
    worker->events = &listener;
    worker->OnTerminate = [](TUptDownloadThread*) { ADD_FAILURE() << "a worker with a listener ended elsewhere"; };
    worker->Resume();
    ASSERT_TRUE(PumpUntil([&] { return listener.ended; }, 20000));
    EXPECT_EQ(listener.outcome.Succeeded(), c.finished) << app::WideToUtf8(listener.outcome.Text());
    ASSERT_GE(listener.said.size(), 2u);
    EXPECT_EQ(listener.said.front(), L"status Idle");
    EXPECT_EQ(listener.said.back(), L"ended");
    if (c.finished) {
      EXPECT_EQ(listener.received, static_cast<int64_t>(body.size()));
      EXPECT_EQ(listener.length, static_cast<int64_t>(body.size()));
    } else {
      // The failure's text is the last thing said before the end.
      ASSERT_NE(listener.outcome.FailureOf(), nullptr);
      EXPECT_EQ(listener.said[listener.said.size() - 2], L"log " + listener.outcome.FailureOf()->UserText());
    }
  }
}

TEST(DownloadForm, FormEncodingKeepsNamesAndEncodesValues) {
  EXPECT_EQ(platform::HttpClient::EncodeFormLines({L"ad=Ali Veli"}), "ad=Ali%20Veli");
  EXPECT_EQ(platform::HttpClient::EncodeFormLines({L"a b=c d", L"e=f"}), "a b=c%20d&e=f");
  EXPECT_EQ(platform::HttpClient::EncodeFormLines({L"x"}), "x");
}
