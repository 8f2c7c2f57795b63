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

TEST_F(DownloadWindow, IntProgressAndStepItFollowTheMaximumRule) {
  struct Case {
    int maximum;  // -1: ResetBar() instead of setting Maximum
    int start;    // position set through the bar before the action
    bool step;    // StepIt instead of setting IntProgress
    int value;
    const wchar_t* caption;  // nullptr: caption unchanged
    int position;
  } cases[] = {
      {0, 0, false, 5, nullptr, 0},        // no maximum: nothing changes
      {-1, 0, false, 0, L"00 %", 0},       // after Execute the maximum is 1
      {-1, 0, false, 1, L"100 %", 1},
      {-1, 0, false, 2, nullptr, 0},       // above the maximum
      {200, 0, false, 14, L"07 %", 14},    // at least two digits
      {200, 0, false, 199, L"100 %", 199},  // 99.5 rounds to the nearest (even) whole number
      {200, 0, false, 3, L"02 %", 3},      // 1.5 rounds to even as well
      {300, 0, false, 100, L"33 %", 100},
      {50, 49, true, 0, L"100 %", 50},     // StepIt: position plus one
      {50, 50, true, 0, nullptr, 50},      // StepIt at the maximum does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maximum << " value " << c.value << " step " << c.step);
    if (c.maximum < 0) {
      window->ResetBar();
    } else {
      window->SetMaximum(c.maximum);
      SendMessageW(window->file_bar, PBM_SETPOS, c.start, 0);
    }
    app::SetText(window->position_label, L"before");
    if (c.step)
      window->StepIt();
    else
      window->SetIntProgress(c.value);
    EXPECT_EQ(app::GetText(window->position_label), c.caption ? c.caption : L"before");
    EXPECT_EQ(window->IntProgress(), c.position);
  }
  EXPECT_EQ(window->Maximum(), 50);
  EXPECT_EQ(BarMaximum(window->file_bar), 50);
}

TEST_F(DownloadWindow, ProgressEmptiesTheLineOnlyForTheExactDisconnectText) {
  window->SetProgress(L"Connected.");
  EXPECT_EQ(app::GetText(window->position_label), L"Connected.");
  window->SetProgress(L"Disconnected.");
  EXPECT_EQ(app::GetText(window->position_label), L"");
  window->SetProgress(L"disconnected.");
  EXPECT_EQ(app::GetText(window->position_label), L"disconnected.");
  window->SetStatus(L"Durum");
  EXPECT_EQ(app::GetText(window->status_label), L"Durum");
  window->ProgressBarChange(45);
  EXPECT_EQ(app::GetText(window->percent_label), L"%45");
}

TEST(DownloadText, LoadingTextFollowsTheRegionalSettings) {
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

TEST_F(DownloadWindow, WaitWithMessagesHandlesMessagesAndKeepsItsTime) {
  bool ran = false;
  struct Poster {
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      *reinterpret_cast<bool*>(GetPropW(GetDesktopWindow(), L"velmora-wait-test")) = true;
    }
  };
  SetPropW(GetDesktopWindow(), L"velmora-wait-test", &ran);
  SetTimer(nullptr, 0, 30, &Poster::Tick);
  const DWORD start = GetTickCount();
  window->WaitWithMessages(300);
  const DWORD took = GetTickCount() - start;
  RemovePropW(GetDesktopWindow(), L"velmora-wait-test");
  EXPECT_TRUE(ran);  // the timer message was dispatched during the wait
  EXPECT_GE(took, 280u);
  EXPECT_LT(took, 1500u);
}

TEST_F(DownloadWindow, TerminationWithoutAWorkerOnlyClearsTheWorker) {
  DownloadState = dsFailed;
  auto* stray = new TUptDownloadThread(true);  // never started; its end is handed over by hand
  stray->state = dsFinished;
  window->OnEnded(stray);
  EXPECT_EQ(DownloadThread, nullptr);
  EXPECT_EQ(DownloadState, dsFailed);
  const auto lines = app::MemoLines(window->messages);
  EXPECT_TRUE(lines.empty() || lines == std::vector<std::wstring>{L""});
}

TEST_F(DownloadWindow, GoodDownloadWritesTheFileAndReportsInOrder) {
  const std::string body = Package(*server, L"good-x64.zip");
  server->Script("body=good-x64.zip\nchunk=8192\n");
  TextRecorder line(window->position_label);
  const std::wstring file = folder + L"newfolder\\package.zip";  // the missing folder is made
  ASSERT_TRUE(DownloadAndWait(Url(L"/download/Kurulumlar/Setup/p.zip"), file));
  EXPECT_EQ(DownloadState, dsFinished);
  EXPECT_EQ(DownloadResult, L"");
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
  EXPECT_EQ(DownloadState, dsFinished);
  EXPECT_EQ(platform::ReadFileBytes(file), Package(*server, L"good-x64.zip"));
  EXPECT_EQ(BarMaximum(window->file_bar), 1);
}

TEST_F(DownloadWindow, ClientErrorsEndCanceledWithTheMessageInTheLog) {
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
    EXPECT_EQ(DownloadState, dsCanceled);
    EXPECT_EQ(DownloadResult, L"");
    EXPECT_FALSE(platform::FileExists(file));
    const auto lines = app::MemoLines(window->messages);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].empty());  // the client's message
    EXPECT_EQ(lines[1], L"Cancel");
    EXPECT_FALSE(window->LastDownloadError.empty());
    EXPECT_TRUE(answers.boxes.empty());  // the worker shows nothing
  }
}

TEST_F(DownloadWindow, CancelOfAStalledDownloadReturnsAtOnce) {
  server->Script("body=good-x64.zip\nchunk=1024\nstall_after=4096\n");
  const std::wstring file = folder + L"package.zip";
  window->StartDownload(Url(L"/p.zip"), file);
  ASSERT_TRUE(PumpUntil([&] { return BarPosition(window->file_bar) >= 4096; }, 10000));
  ASSERT_TRUE(window->OnCancel());
  const DWORD start = GetTickCount();
  window->OnCancel()();
  EXPECT_LT(GetTickCount() - start, 1000u);  // the user-interface thread never waits for the worker
  EXPECT_EQ(DownloadState, dsCanceled);
  EXPECT_FALSE(window->OnCancel());  // the hook works once
  EXPECT_TRUE(window->CancelRequested);
  // The worker still ends on its own, in dsCanceled, and writes nothing.
  server->Release();
  ASSERT_TRUE(PumpUntil([] { return DownloadThread == nullptr; }, 30000));
  EXPECT_EQ(DownloadState, dsCanceled);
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
  ASSERT_TRUE(PumpUntil([] { return DownloadState != dsBusy && DownloadThread == nullptr; }, 20000));
  EXPECT_EQ(DownloadState, dsFinished);
  // The first worker has ended by now (its connection closed); its late words went nowhere.
  PumpFor(6000);
  EXPECT_EQ(app::GetText(window->position_label), line_at_cancel);
  EXPECT_EQ(BarPosition(window->file_bar), bar_at_cancel);
  EXPECT_EQ(app::MemoLines(window->messages), log_at_cancel);
  const auto second_log = app::MemoLines(second.messages);
  EXPECT_TRUE(second_log.empty() || second_log == std::vector<std::wstring>{L""});
  EXPECT_EQ(DownloadState, dsFinished);
  EXPECT_FALSE(platform::FileExists(folder + L"first.zip"));
  EXPECT_EQ(platform::ReadFileBytes(folder + L"second.zip"), Package(*server, L"good-x64.zip"));
  FDosyaIndir = window.get();
}

TEST_F(DownloadWindow, StalledServerEndsAfterTheReceiveTimeout) {
  server->Script("body=good-x64.zip\nstall_after=2000\n");
  window->http->receive_timeout_ms = 1000;
  const std::wstring file = folder + L"package.zip";
  ASSERT_TRUE(DownloadAndWait(Url(L"/p.zip"), file, 20000));
  EXPECT_EQ(DownloadState, dsCanceled);
  EXPECT_FALSE(platform::FileExists(file));
}

// The worker knows no window: any listener hears its texts and log lines in order and its newest count,
// all before it takes the worker's end.
TEST_F(DownloadWindow, AnyListenerHearsTheWorkerAndTakesItsEnd) {
  struct Listener final : DownloadEvents {
    std::vector<std::wstring> said;
    int64_t received = -1, length = 0;
    TDownloadState ended = dsNone;
    void OnStatus(const std::wstring& text) override { said.push_back(L"status " + text); }
    void OnLogLine(const std::wstring& line) override { said.push_back(L"log " + line); }
    void OnCount(int64_t count, int64_t total) override {
      EXPECT_EQ(ended, dsNone);
      EXPECT_GE(count, received);
      received = count, length = total;
    }
    void OnEnded(TUptDownloadThread* worker) override {
      ended = worker->state;
      said.push_back(L"ended");
      delete worker;
    }
  };
  const std::string body = Package(*server, L"good-x64.zip");
  struct Case {
    const char* scenario;
    const wchar_t* url;
    TDownloadState state;
  } cases[] = {
      {"chunk=8192\n", L"/p.zip", dsFinished},
      {"status=404\n", L"/missing.zip", dsCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    server->Script(std::string("body=good-x64.zip\n") + c.scenario);
    Listener listener;
    auto* worker = new TUptDownloadThread(true);
    worker->url = Url(c.url);
    worker->action = daGetFile;
    worker->http = window->http;
    worker->events = &listener;
    worker->OnTerminate = [](TUptDownloadThread*) { ADD_FAILURE() << "a worker with a listener ended elsewhere"; };
    worker->Resume();
    ASSERT_TRUE(PumpUntil([&] { return listener.ended != dsNone; }, 20000));
    EXPECT_EQ(listener.ended, c.state);
    ASSERT_GE(listener.said.size(), 2u);
    EXPECT_EQ(listener.said.front(), L"status Idle");
    EXPECT_EQ(listener.said.back(), L"ended");
    if (c.state == dsFinished) {
      EXPECT_EQ(listener.received, static_cast<int64_t>(body.size()));
      EXPECT_EQ(listener.length, static_cast<int64_t>(body.size()));
    } else {
      // The client's message is the last thing said before the end.
      EXPECT_EQ(listener.said[listener.said.size() - 2].rfind(L"log ", 0), 0u);
    }
  }
}

TEST_F(DownloadWindow, PageActionsPostFormFieldsAndDecodeText) {
  struct Result {
    TDownloadState state;
    std::wstring text;
  };
  auto run = [&](TDownloadAction action, const std::wstring& params) {
    Result result{dsNone, L""};
    bool ended = false;
    auto* worker = new TUptDownloadThread(true);
    worker->url = Url(L"/form");
    worker->action = action;
    worker->form_fields = params;
    worker->http = window->http;
    worker->OnTerminate = [&](TUptDownloadThread* w) {
      result = {w->state, w->state == dsCanceled ? w->client_error : w->result};
      ended = true;
      delete w;
    };
    worker->Resume();
    EXPECT_TRUE(PumpUntil([&] { return ended; }, 15000));
    return result;
  };
  platform::WriteFileBytes(server->control + L"page.txt", "Merhaba d\xC3\xBCnya \xC4\x9F");
  server->Script("body=page.txt\ncontent_type=text/plain; charset=utf-8\n");
  Result page = run(daGetPage, L"");
  EXPECT_EQ(page.state, dsFinished);
  EXPECT_EQ(page.text, L"Merhaba dünya ğ");

  server->Script("body=page.txt\ncontent_type=text/plain; charset=utf-8\n");
  Result one = run(daPostPage, L"ad=Ali Veli&x");
  EXPECT_EQ(one.state, dsFinished) << app::WideToUtf8(one.text);
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Contains(requests[0], "\"method\": \"POST\""));
  EXPECT_TRUE(Contains(requests[0], "\"body\": \"ad=Ali%20Veli%26x\""));
  EXPECT_TRUE(Contains(requests[0], "\"Content-Type\": \"application/x-www-form-urlencoded\""));

  server->Script("body=page.txt\n");
  run(daPostPage, L"a=1\r\nb=ç=2\r\nc");
  requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Contains(requests[0], "\"body\": \"a=1&b=%C3%A7%3D2&c\""));
}

TEST(DownloadForm, FormEncodingKeepsNamesAndEncodesValues) {
  EXPECT_EQ(platform::HttpClient::EncodeFormLines({L"ad=Ali Veli"}), "ad=Ali%20Veli");
  EXPECT_EQ(platform::HttpClient::EncodeFormLines({L"a b=c d", L"e=f"}), "a b=c%20d&e=f");
  EXPECT_EQ(platform::HttpClient::EncodeFormLines({L"x"}), "x");
}
