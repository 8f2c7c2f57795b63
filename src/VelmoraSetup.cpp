// Program entry: the command line, one run at a time per PC, the log, the wizard window, the message loop;
// with an answer file, the unattended run on top of the same wizard. Every way out ends with the run
// record's outcome line in the log and its exit code.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/crash_guard.h"
#include "app/exit_codes.h"
#include "app/one_run.h"
#include "app/report_command.h"
#include "app/run_record.h"
#include "app/state_keeper.h"
#include "base/dll_search.h"
#include "base/log.h"
#include "platform/desktop.h"
#include "platform/folder_trust.h"
#include "platform/result_file.h"
#include "platform/safe_folder.h"
#include "platform/run_state.h"
#include "rules/run_state.h"
#include "platform/settings.h"
#include "platform/start_checks.h"
#include "platform/trust.h"
#include "rules/answer_file.h"
#include "rules/command_line.h"
#include "rules/run_result.h"
#include "wizard/preflight.h"
#include "wizard/setup_window.h"
#include "wizard/unattended.h"

// The library's own handler for an exception that nothing caught prints the exception's type to the
// console, which a windowed program does not have, and brings a C++ name demangler of ~45 KiB into the
// exe to do it. The crash guard (app/crash_guard.h) takes its place as soon as the program starts; this
// one only keeps the demangler out. (Every edge where Windows calls our code catches, so reaching either
// is a bug; the log holds the trail up to it.)
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

std::vector<std::wstring> Arguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; list && i < count; ++i) arguments.emplace_back(list[i]);
  if (list) LocalFree(list);
  return arguments;
}

// The file version from the exe's own version resource (no version.dll needed for it).
std::wstring ProgramVersion() {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  if (!found) return L"?";
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  const DWORD size = SizeofResource(nullptr, found);
  for (DWORD at = 0; data && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
    const auto* info = reinterpret_cast<const VS_FIXEDFILEINFO*>(data + at);
    if (info->dwSignature != 0xFEEF04BD) continue;
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
  }
  return L"?";
}

std::wstring WindowsVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{sizeof info};
  if (!get || get(&info) != 0) return L"?";
  return std::to_wstring(info.dwMajorVersion) + L"." + std::to_wstring(info.dwMinorVersion) + L"." +
         std::to_wstring(info.dwBuildNumber);
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[512] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 512);
  return n > 0 && n < 512 ? value : L"";
}

void LogStart(Tfrmsetup& wizard) {
  app::log::Write("wizard", L"VelmoraSetup " + ProgramVersion() + L" started");
  std::wstring width;
  try {
    width = wizard.GetWindowsBitness();
  } catch (const velmora::Failure& e) {
    width = L"? (" + e.UserText() + L")";
  }
  app::log::Write("wizard", L"Windows " + WindowsVersion() + L", " + width + L"-bit; user " + Environment(L"USERDOMAIN") +
                                L"\\" + Environment(L"USERNAME") + L"; elevated: " +
                                (IsUserAnAdmin() ? L"yes" : L"no"));
  app::log::Write("wizard", L"Program folder " + app::ProgramFolder() + L"; code pages ANSI " +
                                std::to_wstring(GetACP()) + L", OEM " + std::to_wstring(GetOEMCP()));
  app::log::Write("wizard", L"Command line: " + std::wstring(GetCommandLineW()));
  platform::LogOwnSignature();
}

// A log that cannot be written is told once; the setup goes on without it.
void TellLogTrouble(const std::wstring& reason) {
  app::ShowMessage(reason + L"\r\nKurulum günlük dosyası olmadan devam edecek.");
}

// The log at the place the command line names, else the default place. A named place that is refused (a
// link, a device, a folder that cannot be made) is told in the log at the default place.
void OpenLog(const std::wstring& named, app::log::TroubleReport report) {
  if (!named.empty()) {
    app::log::SetTroubleReport(nullptr);  // a refusal here is told in the log at the default place
    const bool opened = app::log::Open(named);
    app::log::SetTroubleReport(report);
    if (opened) return;
  }
  const std::wstring why = app::log::OpenFailure();
  app::log::OpenAtDefaultPlace();
  if (named.empty()) return;
  app::log::Write("wizard", L"Log file refused: " + named + L" (" + why + L"); writing here instead");
}

// The first copy's wizard to the front, when it shows one.
void BringOtherRunToFront() {
  HWND other = FindWindowW(L"Tfrmsetup", nullptr);
  if (!other || !IsWindowVisible(other)) return;
  if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
  SetForegroundWindow(other);
}

// When the run started, in UTC, for its result.
const std::wstring& RunStarted() {
  static const std::wstring started = platform::UtcNow();
  return started;
}

// The run's result beside its log, and both on the share when [Log] Share names one. Nothing here
// changes the exit code: a failure is logged.
// A preflight writes a result of its own (its checks); the end does not write over it.
bool g_result_written = false;

void WriteResult(const app::RunRecord& record, int exit_code) {
  if (g_result_written) return;
  g_result_written = true;
  try {
    const std::wstring log_path = app::log::Path();
    if (log_path.empty()) return;
    rules::RunResult result = app::ResultOf(record, exit_code);
    result.computer = platform::ComputerName();
    result.user = Environment(L"USERDOMAIN") + L"\\" + Environment(L"USERNAME");
    result.started = RunStarted();
    result.ended = platform::UtcNow();
    result.version = ProgramVersion();
    result.command_line = rules::MaskedCommandLine(GetCommandLineW());
    result.log = log_path.substr(log_path.find_last_of(L"\\/") + 1);
    const std::wstring result_path = rules::ResultPathForLog(log_path);
    platform::WriteResultFile(result_path, result);
    const std::wstring share = platform::Setting(L"Log", L"Share");
    if (share.empty()) return;
    // The log is copied as it stands: all but its outcome line, which the result beside it holds.
    app::log::Write("wizard", L"Copying the log and the result to " + share);
    if (const auto failure = platform::CopyToShare(share, result.computer, log_path, result_path))
      app::log::Write("wizard", L"Copy to " + share + L" failed: " + failure->LogText());
  } catch (...) {
    app::log::Write("wizard", L"Result not written: " + app::CurrentFailure().LogText());
  }
}

[[noreturn]] void End(const app::RunRecord& record, std::optional<int> code = std::nullopt) {
  const int exit_code = code ? *code : app::ExitCodeOf(record);
  // The check of the program's own signature may still run aside: its line comes before the end.
  platform::WaitForOwnSignature(10000);
  app::RunStateKeeper().Finish(record, exit_code);
  WriteResult(record, exit_code);
  app::log::Write("wizard", app::OutcomeLine(record, exit_code));
  app::log::Close();
  // Windows, files and started processes stay as they are; the process simply ends.
  ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before COM, the common controls or anything else loads a DLL by name.
  const bool system_dlls_only = app::LoadSystemDllsOnly();
  // Junctions a non-administrator made are not followed by this process, where Windows can refuse them.
  const std::wstring redirection_trust = platform::TurnOnRedirectionTrust();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  RunStarted();
  const rules::CommandLine command = rules::ParseCommandLine(Arguments());
  // A deployment tool's detection rule: the answer is the exit code alone (no window, no log, no box).
  if (command.detect) ExitProcess(platform::ProductInstalled() ? 0 : 1);
  // "/quiet" or "/answers" anywhere: nobody is there to click, whatever else is wrong with the line. A
  // process that has no visible desktop (session 0, SYSTEM) is a quiet run whatever its line says.
  const std::optional<std::wstring>& unseen = platform::NoVisibleDesktop();
  app::SetNoBoxes(command.unattended_asked || unseen);
  app::SetQuiet(command.quiet || unseen);
  const app::log::TroubleReport trouble_report = command.unattended_asked || unseen ? nullptr : &TellLogTrouble;
  app::log::SetTroubleReport(trouble_report);
  static app::RunRecord early_record;  // until the wizard, which holds the run's record, exists
  app::RunRecord* record = &early_record;
  record->unattended = command.unattended_asked;
  app::GuardTheRun(record);

  // The fleet report reads result files and writes its page; it touches nothing of a setup's, so it runs
  // beside one and ends here.
  if (!command.report_folder.empty() && command.error.empty() && !command.help)
    ExitProcess(static_cast<UINT>(app::RunReportCommand(command)));

  // An elevated run's mutex lives where only administrators can name it (app/one_run.h).
  static app::OneRunAtATime one_run(platform::RunsElevated());
  if (one_run.OtherRun() && !command.help) {
    // The first copy's log is not touched: this one writes its own, named after its process.
    app::log::OpenAtDefaultPlace(L"_" + std::to_wstring(GetCurrentProcessId()));
    app::log::Write("wizard", L"Another copy of VelmoraSetup is running on this computer; this one ends. Command line: " +
                                  std::wstring(GetCommandLineW()));
    record->StopRun(app::Stop::kSecondCopy, L"another copy of the program is running");
    if (!command.unattended_asked) BringOtherRunToFront();
    End(*record);
  }
  OpenLog(command.log_path, trouble_report);
  // The password of the application's login never reaches the log, whoever writes it there.
  app::log::AddSecret(platform::Setting(L"Database", L"Password"));

  try {
    // The wizard comes first and so is the main window.
    static Tfrmsetup wizard;
    wizard.record = early_record;
    record = &wizard.record;
    app::GuardTheRun(record);
    LogStart(wizard);
    if (unseen) app::log::Write("wizard", L"Nobody sees this run: " + *unseen + L"; it runs as with /quiet, no box is shown");
    app::log::Write("wizard", L"One run at a time: " + one_run.Where() + L"; " + redirection_trust);
    if (!system_dlls_only)
      app::log::Write("wizard", L"DLLs loaded by name may still come from the program's folder: this Windows cannot "
                                L"limit the search to its system folder (update KB2533623 missing)");
    if (command.help) {
      app::log::Write("wizard", L"Usage asked for:\r\n" + rules::UsageText());
      app::ShowMessage(rules::UsageText());
      End(*record);
    }
    if (!command.error.empty()) {
      app::log::Write("wizard", L"Command line refused: " + command.error);
      record->StopRun(app::Stop::kBadCommandLine, command.error);
      app::ShowErrorBox(app::WithFullStop(command.error));
      End(*record);
    }
    // The checks that change nothing: their findings, their exit code, and the run ends here.
    if (command.preflight) {
      const int code = preflight::Run(command, ProgramVersion());
      g_result_written = true;
      record->StopRun(app::Stop::kOther, code == 0 ? L"preflight only, nothing was set up; every check passed"
                                                   : L"preflight only, nothing was set up; see the \"fails:\" lines");
      End(*record, code);
    }
    // Nothing is started from a network folder (cmd would run the tool in the Windows folder), nor by an
    // unattended run that lacks an administrator's rights (its installers would be refused).
    std::wstring refusal_reason;
    const std::wstring refusal =
        platform::StartRefusal(app::ProgramFolder(), command.unattended_asked, &refusal_reason);
    if (!refusal.empty()) {
      app::log::Write("wizard", L"Refused at start: " + refusal_reason + L". " + refusal);
      record->StopRun(app::Stop::kBadCommandLine, refusal_reason);
      app::ShowErrorBox(refusal);
      End(*record);
    }
    std::optional<rules::Answers> answers;
    if (!command.answers_path.empty()) {
      const rules::AnswerFileReading reading = unattended::ReadAnswerFile(command.answers_path);
      if (!reading.answers) {
        // Refused before anything is started: no window, no companion tool. Someone trying the file by
        // hand (no /quiet) is looking at the screen and is told.
        app::log::Write("wizard", L"Answer file refused: " + command.answers_path + L": " + reading.error);
        record->StopRun(app::Stop::kBadCommandLine, L"answer file refused: " + reading.error);
        if (!command.quiet && !unseen) {
          app::SetNoBoxes(false);
          app::ShowErrorBox(app::WithFullStop(L"Cevap dosyası kabul edilmedi: " + command.answers_path + L"\r\n" +
                                              reading.error));
        }
        End(*record);
      }
      app::log::Write("wizard", L"Answer file accepted: " + command.answers_path);
      answers = reading.answers;
    }
    if (unseen && !answers) {
      // Without an answer file nobody would press a button of the hidden wizard: it would wait forever.
      const std::wstring reason = L"no answer file, and nobody can see the wizard (" + *unseen + L")";
      app::log::Write("wizard", L"Nothing to do: " + reason);
      record->StopRun(app::Stop::kBadCommandLine, reason);
      End(*record);
    }
    // An elevated run acts on the program folder's files: when others may change them, a quiet run does
    // not start (exit 20), an interactive one warns (the first page shows platform::ProgramFolderWarning()).
    if (platform::CheckProgramFolderAtStart(command.answers_path, command.unattended_asked || unseen) ==
        rules::ProgramFolderAction::kRefuse) {
      record->StopRun(app::Stop::kBadCommandLine,
                      L"others than administrators may write the program folder or its files");
      End(*record);
    }

    // What earlier runs left: a run still at work makes this one a second copy; one that was cut is told,
    // and this run finishes what it left.
    app::StateKeeper& state = app::RunStateKeeper();
    state.Enable();
    const rules::RunState& earlier = state.Earlier();
    const bool earlier_alive =
        earlier.running && platform::ProcessAlive(earlier.last_run_process_id, earlier.last_run_start);
    switch (rules::EarlierRunStatus(earlier, earlier_alive)) {
      case rules::EarlierRun::kStillRunning:
        app::log::Write("wizard", L"The earlier run (process " + std::to_wstring(earlier.last_run_process_id) +
                                      L") is still at work; this one ends");
        record->StopRun(app::Stop::kSecondCopy, L"another run of the program is at work");
        End(*record);
      case rules::EarlierRun::kCut:
        app::log::Write("wizard", rules::EarlierRunCutLine(earlier));
        break;
      case rules::EarlierRun::kEnded:
        break;
    }
    state.Begin(ProgramVersion(), app::log::Path());

    wizard.Create();
    app::SetMainWindow(wizard.Handle());
    // Windows ending the session: the outcome line goes to the log, and the run ends with its code before
    // Windows ends it.
    wizard.SessionEnding = [record] { End(*record); };

    std::unique_ptr<unattended::UnattendedRun> run;
    if (answers) {
      run = std::make_unique<unattended::UnattendedRun>(wizard, *answers);
      run->Start([](int) { PostMessageW(app::MainWindow(), WM_CLOSE, 0, 0); });
    }
    wizard.Show(!app::Quiet());
    app::Run();
    if (run && !run->Finished()) record->StopRun(app::Stop::kOther, L"the window was closed before the end");
    // A finished pilot read its code from the record when the run ended; later ticks change nothing.
    if (run && run->Finished()) End(*record, run->ExitCode());
  } catch (...) {
    const std::wstring reason = app::CurrentExceptionMessage();
    app::log::Write("wizard", L"Unexpected error: " + reason);
    record->StopRun(app::Stop::kUnexpected, reason);
    app::ShowCurrentException();
  }
  End(*record);
}
