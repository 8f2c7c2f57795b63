// Machine inspection: the system report and the requirements page.
#include <chrono>

#include "app/app.h"
#include "app/side_work.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/settings.h"
#include "platform/tool_files.h"
#include "rules/install_rules.h"
#include "rules/report_rules.h"
#include "rules/requirements.h"
#include "rules/tool_command.h"
#include "wizard/setup_window.h"

namespace {

constexpr DWORD kProfileValueChars = 2048;  // a profile value is read up to 2047 characters

// The user's decimal separator, as the regional settings give it.
wchar_t UserDecimalSeparator() {
  wchar_t separator[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 1) return separator[0];
  return L'.';
}

std::wstring ProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  wchar_t value[kProfileValueChars] = {};
  GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value, kProfileValueChars, file.c_str());
  return value;
}

// While the wizard waits for the companion tool its window keeps painting, shows a wait cursor and a status
// text, and takes no input: the window is disabled until the wait ends.
class BusyWait {
 public:
  BusyWait(HWND window, HWND status_memo, const std::wstring& status)
      : window_(window), status_memo_(status_memo), was_active_(GetActiveWindow() == window) {
    app::SetText(status_memo_, status);
    EnableWindow(window_, FALSE);
    wait_cursor_ = LoadCursorW(nullptr, IDC_WAIT);
    previous_cursor_ = SetCursor(wait_cursor_);
    // No forced paint here: the wait handles messages, and paints the window a control at a time.
  }
  ~BusyWait() {
    EnableWindow(window_, TRUE);
    if (was_active_ && IsWindowVisible(window_)) SetActiveWindow(window_);
    app::SetText(status_memo_, L"");  // the page shows the report (or why there is none) next
    SetCursor(previous_cursor_ ? previous_cursor_ : LoadCursorW(nullptr, IDC_ARROW));
  }
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  // Handles window messages for the given time; the cursor stays the wait cursor meanwhile.
  void Wait(DWORD ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      app::ProcessMessages();
      SetCursor(wait_cursor_);
      if (app::Terminated()) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
  }

 private:
  HWND window_;
  HWND status_memo_;
  bool was_active_;
  HCURSOR wait_cursor_ = nullptr;
  HCURSOR previous_cursor_ = nullptr;
};

}  // namespace

void Tfrmsetup::ReadSystemReport() {
  const std::wstring report = app::ProgramFolder() + L"system.ini";
  const std::wstring command = rules::ToolCommandLine(L"sistemgereksinim");
  // The window takes no input from the first step until the report has been read. Starting the tool and
  // reading the report run aside, so the window paints and answers meanwhile.
  BusyWait busy(hwnd_, edsistembilgi, L"Sistem bilgileri okunuyor, lütfen bekleyiniz...");
  record.inspection.Reset();
  record.inspection.Start();
  app::log::Write("inspection", L"Starting the companion tool: " + command);
  platform::ToolRun tool;
  try {
    app::RunAside([&] {
      platform::DeleteFileIfExists(report);  // a stale report never satisfies the wait
      tool = platform::LaunchTool(command);
    });
  } catch (const velmora::Failure& failure) {
    // The tool cannot start (no tools.jar, nothing to open a .jar, cmd failed): no wait for a report
    // that cannot come.
    app::log::Write("inspection", L"The companion tool did not start: " + failure.LogText());
    record.inspection.Fail(failure);
    return;
  }
  // The report is read once the tool has closed it and it stays the same between two looks. The tool is
  // given the whole limit while it runs, and is never started twice (two writers of one report); a tool
  // that ended without a report ends the wait.
  const auto ms = [](std::chrono::milliseconds time) { return static_cast<unsigned>(time.count()); };
  platform::ToolFileWait wait;
  wait.limit_ms = platform::ReportWaitSeconds() * 1000;
  wait.poll_ms = ms(ReportCheckInterval);
  wait.settle_ms = ms(ReportSettleTime);
  wait.pause = [&](unsigned pause_ms) { busy.Wait(pause_ms); };
  wait.stop = [] { return app::Terminated(); };
  const platform::ToolWaitResult waited = platform::WaitForToolFile(report, &tool, wait);
  if (waited.end != platform::ToolWaitEnd::kRead) {
    app::log::Write("inspection", L"No whole report: " + std::wstring(platform::ToolWaitEndText(waited.end)) + L" (" +
                                      platform::ToolFileStateText(waited.file.state) + L"): " + report);
    record.inspection.Fail(velmora::Failure(velmora::FailureKind::kFailed,
                                            L"Sistem raporu alınamadı: yardımcı araç (tools.jar) raporu yazmadı",
                                            std::wstring(platform::ToolWaitEndText(waited.end)) + L"; " + report)
                               .WithCause("tool_not_started"));
    return;
  }

  rules::SystemReport& found_report = record.report;
  app::RunAside([&] {
    const auto read = [&](const std::wstring& section, const std::wstring& key) {
      return ProfileString(report, section, key);
    };
    rules::SystemReport& r = found_report;
    r.ram = read(L"RAM", L"Info");
    r.cpu = read(L"CPU", L"Info");
    r.screen = read(L"EKRAN", L"Info");
    for (int n = 1; n <= rules::kReportRows; ++n) {
      const std::wstring section = L"DISK" + std::to_wstring(n);
      const std::wstring name = read(section, L"Name");
      if (rules::IsBlank(name)) continue;  // the row keeps what an earlier report put there
      r.disks[static_cast<size_t>(n)] = {name, read(section, L"T"), read(section, L"F")};
    }
    r.os = read(L"OS", L"Info");
    r.windows_bits = read(L"OS", L"Type");
    r.java = rules::WithDecimalPoints(read(L"JAVA", L"Info"));
    r.net_framework = rules::WithDecimalPoints(read(L"NETFR", L"Info"));
    r.windows_installer = read(L"WINDOWSINSTALLER", L"Info");
    for (int n = 1; n <= rules::kReportRows; ++n) {
      const std::wstring number = std::to_wstring(n);
      const std::wstring instance = read(L"SQL", L"INSTANCE" + number);
      if (rules::IsBlank(instance)) continue;
      r.sql[static_cast<size_t>(n)] = {instance, read(L"SQL", L"VERSION" + number), read(L"SQL", L"VERSIONNAME" + number)};
    }
    if (auto presence = rules::PresenceText(read(L"ARKSIGNER", L"Info"))) r.ark_signer = *presence;
    if (auto presence = rules::PresenceText(read(L"AKIS", L"Info"))) r.akis = *presence;
  });

  app::log::Write("inspection", L"Report read: " + report);
  record.inspection.Succeed(report);
  const rules::SystemReport& r = record.report;
  std::wstring values = L"RAM=" + r.ram + L"; CPU=" + r.cpu + L"; EKRAN=" + r.screen + L"; OS=" + r.os + L"; Type=" +
                        r.windows_bits + L"; JAVA=" + r.java + L"; NETFR=" + r.net_framework + L"; WINDOWSINSTALLER=" +
                        r.windows_installer + L"; ARKSIGNER=" + r.ark_signer + L"; AKIS=" + r.akis;
  for (int n = 1; n <= rules::kReportRows; ++n) {
    const auto& row = r.disks[static_cast<size_t>(n)];
    if (!row[0].empty()) values += L"; DISK" + std::to_wstring(n) + L"=" + row[0] + L" total " + row[1] + L" free " + row[2];
  }
  for (int n = 1; n <= rules::kReportRows; ++n) {
    const auto& row = r.sql[static_cast<size_t>(n)];
    if (!row[0].empty()) values += L"; SQL" + std::to_wstring(n) + L"=" + row[0] + L" " + row[1] + L" " + row[2];
  }
  app::log::Write("inspection", L"Report values: " + values);
}

void Tfrmsetup::InspectMachine() {
  app::MemoClear(edsistembilgi);
  ReadSystemReport();
  if (record.inspection.Failed()) {
    // Nothing is ticked from a report that never came: the page says so and the user may try again.
    ShowRequirements(record);
    return;
  }
  const rules::SystemReport& r = record.report;
  // A version text that does not read as a number counts as "not present": its item stays ticked.
  record.requirements = rules::EvaluateRequirements(
      {r.net_framework, r.windows_installer, r.ark_signer, r.akis, &r.sql}, UserDecimalSeparator());
  const rules::RequirementTicks& ticks = record.requirements;
  record.ticked[rules::kItemNetFramework] = ticks.net_framework;
  record.ticked[rules::kItemWindowsInstaller] = ticks.windows_installer;
  record.ticked[rules::kItemSqlServer] = ticks.sql_server;
  record.ticked[rules::kItemArkSigner] = ticks.ark_signer;
  record.ticked[rules::kItemAkis] = ticks.akis;
  ShowRequirements(record);
  SetFocus(edsistembilgi);

  const auto tick_line = [&](int item, const std::wstring& reason) {
    const bool ticked = record.ticked[static_cast<size_t>(item)];
    app::log::Write("inspection", std::wstring(kComponentCaptions[item]) +
                                      (ticked ? L": ticked, " : L": not ticked, ") + reason);
  };
  tick_line(rules::kItemNetFramework, L"report gives \"" + ticks.netfr + L"\", needs 4.5 or later");
  tick_line(rules::kItemWindowsInstaller, L"report gives \"" + ticks.wins + L"\", needs 3.1 or later");
  std::wstring instances;
  for (int n = 1; n <= rules::kReportRows; ++n) {
    const auto& row = r.sql[static_cast<size_t>(n)];
    if (!row[0].empty()) instances += (instances.empty() ? L"" : L", ") + row[0] + L" " + row[1];
  }
  tick_line(rules::kItemSqlServer, L"instances in the report: " + (instances.empty() ? std::wstring(L"none") : instances) +
                                       L"; needs version 12 (SQL Server 2014) or later");
  tick_line(rules::kItemArkSigner, L"report gives \"" + r.ark_signer + L"\"");
  tick_line(rules::kItemAkis, L"report gives \"" + r.akis + L"\"");
}

void Tfrmsetup::ShowRequirements(const app::RunRecord& run) {
  rgkurulumturu.SetItemIndex(run.machine_type);
  const rules::SystemReport& r = run.report;
  if (run.inspection.Failed()) {
    app::MemoSetLines(edsistembilgi, {run.inspection.Detail()});
  } else if (run.inspection.Succeeded()) {
    app::MemoSetLines(edsistembilgi, rules::HardwareLines(r.cpu, r.ram, r.disks, r.screen));
    app::MemoSetLines(edyazilimbilgileri,
              rules::SoftwareLines({r.os, r.windows_bits, r.java, r.windows_installer, r.net_framework, r.ark_signer,
                                    r.akis, &r.sql}));
  }
  for (int i = 0; i < chkgrp.Count() && static_cast<size_t>(i) < run.ticked.size(); ++i)
    if (chkgrp.Checked(i) != run.ticked[static_cast<size_t>(i)]) chkgrp.SetChecked(i, run.ticked[static_cast<size_t>(i)]);
}

namespace {

Tfrmsetup::IsWow64ProcessFn LookUpIsWow64Process(HMODULE kernel) {
  return reinterpret_cast<Tfrmsetup::IsWow64ProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
}

const Tfrmsetup::ProcessWidth kThisProcess{sizeof(void*) == 8, &LookUpIsWow64Process};
const Tfrmsetup::ProcessWidth* g_process_width = &kThisProcess;

}  // namespace

void Tfrmsetup::SetProcessWidth(const ProcessWidth* width) { g_process_width = width ? width : &kThisProcess; }

bool Tfrmsetup::IsWow64() {
  HMODULE kernel = LoadLibraryW(L"kernel32.dll");
  if (!kernel) throw velmora::Failure(L"kernel32.dll yüklenemedi (hata " + std::to_wstring(GetLastError()) + L")");
  const auto is_wow64_process = g_process_width->lookup(kernel);
  if (!is_wow64_process) {
    FreeLibrary(kernel);
    return false;
  }
  BOOL flag = FALSE;
  if (!is_wow64_process(GetCurrentProcess(), &flag)) {
    const DWORD error = GetLastError();
    FreeLibrary(kernel);
    throw velmora::Failure(L"IsWow64Process başarısız oldu (hata " + std::to_wstring(error) + L")");
  }
  FreeLibrary(kernel);
  return flag != FALSE;
}

std::wstring Tfrmsetup::GetWindowsBitness() {
  // A 64-bit program runs only on a 64-bit Windows; the shipped 32-bit one asks whether it runs under
  // WOW64. Both builds take this same path, so the tests of either exercise it.
  if (g_process_width->is_64bit) return L"64";
  return IsWow64() ? L"64" : L"32";
}
