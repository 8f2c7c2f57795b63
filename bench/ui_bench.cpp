// The user-interface thread's answer time while the wizard waits: the wizard runs in this process on
// its own thread, driven as a user would drive it, while a second thread sends it WM_NULL every ~10 ms
// (SendMessageTimeout) and keeps the slowest answer.
//   ui_bench PORT REPORT_DELAY_MS INSTALL_DELAY_MS [PACKAGE]
// The companion-tool double (tools_double.exe of the same build, copied as tools.jar) answers the report
// after REPORT_DELAY_MS and each installation after INSTALL_DELAY_MS; the download comes from a slow
// server on 127.0.0.1:PORT (path /slow.bin). With the TDS test server's variables set (VELMORA_TDS_PORT,
// _USER, _PASSWORD, _SCRIPT: a server that takes its time over each batch), the data step runs against it;
// with PACKAGE (a Windows path to a runtime-shaped zip), the Java step checks and unpacks it as a package
// handed over with the deployment. Prints one line per wait: "NAME worst_ms pings".
// Exits 1 when a wait did not end the way the wizard should end it.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/controls.h"
#include "base/log.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/odbc_session.h"
#include "platform/settings.h"
#include "wizard/setup_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Dialogs answered at once: the first button of a box, the bench's folder for the folder browser.
class Answers final : public app::UserAnswers {
 public:
  std::wstring folder;
  int MessageBox(HWND, const std::wstring& text, const std::wstring&, UINT flags) override {
    fwprintf(stderr, L"ui_bench: message box: %ls\n", text.c_str());
    return (flags & MB_TYPEMASK) == MB_YESNO || (flags & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK;
  }
  std::optional<std::wstring> BrowseForFolder(HWND, const std::wstring&, UINT) override { return folder; }
  std::optional<std::wstring> OpenFile(HWND, const std::wstring&) override { return std::nullopt; }
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Pump();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

constexpr long long kSlowMs = 10;
bool trace_ = false;

// Pings a window from a thread of its own for as long as it lives.
class Pinger {
 public:
  explicit Pinger(HWND target) : target_(target), thread_([this] { Run(); }) {}
  // Stops pinging; pumps this thread meanwhile, since a ping in flight needs it.
  void Stop() {
    stop_ = true;
    PumpUntil([this] { return stopped_.load(); }, 20000);
    thread_.join();
  }
  long long worst_ms() const { return worst_ms_; }
  int pings() const { return pings_; }

 private:
  void Run() {
    while (!stop_) {
      const auto sent = Clock::now();
      DWORD_PTR result = 0;
      SendMessageTimeoutW(target_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
      const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
      if (ms > worst_ms_) worst_ms_ = ms;
      // With a trace, each slow answer goes into the setup log among the wizard's own lines, which say
      // what the thread was doing meanwhile (the line's time is the answer's).
      if (ms > kSlowMs && trace_) app::log::Write("bench", L"slow ping: " + std::to_wstring(ms) + L" ms");
      ++pings_;
      Sleep(10);
    }
    stopped_ = true;
  }

  HWND target_;
  std::atomic<bool> stop_{false}, stopped_{false};
  std::atomic<long long> worst_ms_{0};
  std::atomic<int> pings_{0};
  std::thread thread_;
};

void RemoveTree(const std::wstring& folder) {
  std::wstring from = folder;
  while (!from.empty() && from.back() == L'\\') from.pop_back();
  from.append(2, L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

const char kReport[] =
    "content=[RAM]|Info=8 GB|[CPU]|Info=Intel Core i5|[EKRAN]|Info=1920x1080|[DISK1]|Name=C|T=237,5 GB|F=35,2 GB|"
    "[DISK2]|Name=D|T=931,5 GB|F=120,5 GB|[OS]|Info=Windows 10 Pro|Type=64|[JAVA]|Info=1,8|[NETFR]|Info=4.8|"
    "[WINDOWSINSTALLER]|Info=5.0|[SQL]|[ARKSIGNER]|Info=0|[AKIS]|Info=1\r\n";

std::wstring Env(const wchar_t* name) {
  wchar_t value[512] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 512);
  return n > 0 && n < 512 ? value : L"";
}

void Report(const char* name, const Pinger& pinger) {
  printf("%s %lld %d\n", name, pinger.worst_ms(), pinger.pings());
  fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: ui_bench PORT REPORT_DELAY_MS INSTALL_DELAY_MS [PACKAGE]\n");
    return 2;
  }
  const std::wstring port = argv[1];
  const std::string report_delay = app::WideToUtf8(argv[2]), install_delay = app::WideToUtf8(argv[3]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // BENCH_TRACE=<file>: the setup log goes there, with a line for every answer slower than 10 ms.
  wchar_t trace_file[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"BENCH_TRACE", trace_file, MAX_PATH) > 0) trace_ = app::log::Open(trace_file);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  const std::wstring folder = L"C:\\velmora-bench\\ui\\";
  CreateDirectoryW(L"C:\\velmora-bench", nullptr);
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(L"C:\\Program Files\\Java", nullptr);  // Java present: "İleri" inspects the machine
  // The double is built beside the product, one folder above the bench programs.
  if (!CopyFileW((app::ExeFolder() + L"tools_double.exe").c_str(), (folder + L"tools.jar").c_str(), FALSE) &&
      !CopyFileW((app::ExeFolder() + L"..\\tools_double.exe").c_str(), (folder + L"tools.jar").c_str(), FALSE)) {
    fprintf(stderr, "ui_bench: tools_double.exe is missing\n");
    return 1;
  }
  const auto script = [&](const std::string& text) { platform::WriteFileBytes(folder + L"tools_double.ini", text); };
  app::SetProgramFolder(folder);
  Answers answers;
  answers.folder = folder + L"Hedef";
  app::SetUserAnswers(&answers);
  const std::string download_settings = "[Download]\r\nHost=127.0.0.1:" + app::WideToUtf8(port) + "\r\n";
  const std::string database_settings = "[Database]\r\nLogin=velmora_bench\r\nPassword=Bench-Pw-1\r\n";
  platform::WriteFileBytes(folder + L"VelmoraSetup.ini", download_settings + database_settings);
  platform::SetSettingsFile(folder + L"VelmoraSetup.ini");

  int failures = 0;
  Tfrmsetup wizard;
  wizard.Create();
  wizard.Show();
  PumpUntil([] { return false; }, 300);

  // 1. The wait for the system report.
  script("[report]\r\ndelay_ms=" + report_delay + "\r\n" + kReport);
  {
    Pinger pinger(wizard.Handle());
    SendMessageW(wizard.btnileri, BM_CLICK, 0, 0);
    pinger.Stop();
    Report("report", pinger);
  }
  if (wizard.ActivePageIndex() != 1 || app::MemoLines(wizard.edsistembilgi).empty()) {
    fprintf(stderr, "ui_bench: the report wait did not reach the requirements page with the report\n");
    ++failures;
  }

  // 2. An installation run of three components.
  script("[report]\r\ndelay_ms=0\r\n" + std::string(kReport) + "[default]\r\ndelay_ms=" + install_delay + "\r\n");
  for (int i = 0; i < wizard.chkgrp.Count(); ++i) wizard.chkgrp.SetChecked(i, i == 2 || i == 4 || i == 7);
  wizard.SetActivePageIndex(1);
  SendMessageW(wizard.btnileri, BM_CLICK, 0, 0);
  SendMessageW(wizard.btnkurulumsec, BM_CLICK, 0, 0);
  if (wizard.ActivePageIndex() != 2 || app::GetText(wizard.edloadpath) != answers.folder) {
    fprintf(stderr, "ui_bench: the location page was not reached\n");
    return 1;
  }
  {
    Pinger pinger(wizard.Handle());
    SendMessageW(wizard.btnileri, BM_CLICK, 0, 0);
    const bool ended = PumpUntil([&] { return app::IsEnabled(wizard.btnileri); }, 120000);
    pinger.Stop();
    Report("install", pinger);
    if (!ended || wizard.ActivePageIndex() != 3) {
      fprintf(stderr, "ui_bench: the installation run did not end\n");
      ++failures;
    }
  }

  // 3. A download from a slow server, with the download window shown over the wizard.
  {
    TFDosyaIndir window;
    window.Create(wizard.Handle());
    FDosyaIndir = &window;
    ShowWindow(window.Handle(), SW_SHOW);
    Pump();
    Pinger pinger(window.Handle());
    window.StartDownload(L"http://127.0.0.1:" + port + L"/slow.bin", folder + L"slow.bin");
    // The user-interface thread waits as the Java fetch does.
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!window.DownloadOutcome().Ran() && Clock::now() < deadline) window.WaitWithMessages(100);
    pinger.Stop();
    Report("download", pinger);
    if (!window.DownloadOutcome().Succeeded()) {
      fprintf(stderr, "ui_bench: the download did not finish (%ls)\n", window.DownloadOutcome().Text().c_str());
      ++failures;
    }
    FDosyaIndir = nullptr;
  }
  // 4. The data step against a server that takes seconds over each batch.
  const std::wstring tds_port = Env(L"VELMORA_TDS_PORT");
  if (!tds_port.empty()) {
    platform::RedirectLocalServer(L"Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1," + tds_port + L";UID=" +
                                  Env(L"VELMORA_TDS_USER") + L";PWD=" + Env(L"VELMORA_TDS_PASSWORD") +
                                  L";TDS_Version=7.4;");
    Pinger pinger(wizard.Handle());
    wizard.SetActivePageIndex(4);
    wizard.PrepareDataPage();
    SendMessageW(wizard.btnvtolustur, BM_CLICK, 0, 0);
    pinger.Stop();
    Report("data", pinger);
    if (!wizard.record.data.Succeeded() || !wizard.record.login.Succeeded()) {
      fprintf(stderr, "ui_bench: the data step did not go through (%ls / %ls)\n", wizard.record.data.Detail().c_str(),
              wizard.record.login.Detail().c_str());
      ++failures;
    }
    platform::RedirectLocalServer(L"");
  }

  // 5. A runtime package handed over with the deployment: its hash, unpacking and checks. The bench's
  //    package carries an unsigned installer, so the run ends with its refusal once everything is unpacked.
  if (argc == 5) {
    platform::WriteFileBytes(folder + L"VelmoraSetup.ini",
                             download_settings + "LocalPackage=" + app::WideToUtf8(argv[4]) + "\r\n" + database_settings);
    TFDosyaIndir window;
    window.Create(wizard.Handle());
    FDosyaIndir = &window;
    ShowWindow(window.Handle(), SW_SHOW);
    Pump();
    Pinger pinger(window.Handle());
    window.FetchJava(L"64");
    pinger.Stop();
    Report("unpack", pinger);
    if (!window.FetchOutcome.Ran()) {
      fprintf(stderr, "ui_bench: the package was not taken up\n");
      ++failures;
    }
    FDosyaIndir = nullptr;
  }
  app::SetUserAnswers(nullptr);
  app::SetProgramFolder(L"");
  return failures ? 1 : 0;
}
