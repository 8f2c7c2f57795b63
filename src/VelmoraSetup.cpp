// Program entry: the command line, the log, the wizard window, one hidden download window, the message
// loop; with an answer file, the unattended run on top of the same wizard.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "app/app.h"
#include "app/exit_codes.h"
#include "app/log.h"
#include "download/download_window.h"
#include "platform/settings.h"
#include "rules/answer_file.h"
#include "wizard/setup_window.h"
#include "wizard/unattended.h"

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
  } catch (const app::Error& e) {
    width = L"? (" + e.Message() + L")";
  }
  app::log::Write("wizard", L"Windows " + WindowsVersion() + L", " + width + L"-bit; user " + Environment(L"USERDOMAIN") +
                                L"\\" + Environment(L"USERNAME") + L"; elevated: " +
                                (IsUserAnAdmin() ? L"yes" : L"no"));
  app::log::Write("wizard", L"Program folder " + app::ProgramFolder() + L"; code pages ANSI " +
                                std::to_wstring(GetACP()) + L", OEM " + std::to_wstring(GetOEMCP()));
  app::log::Write("wizard", L"Command line: " + std::wstring(GetCommandLineW()));
}

// A log that cannot be written is told once; the setup goes on without it.
void TellLogTrouble(const std::wstring& reason) {
  app::ShowMessage(reason + L"\r\nKurulum günlük dosyası olmadan devam edecek.");
}

int Finish(int exit_code) {
  app::log::Write("wizard", L"Exit code " + std::to_wstring(exit_code));
  app::log::Close();
  return exit_code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  const rules::CommandLine command = rules::ParseCommandLine(Arguments());
  const bool unattended_run = !command.answers_path.empty() && command.error.empty();
  app::SetQuiet(command.quiet && unattended_run);
  std::unique_ptr<unattended::UnattendedRun> run;
  // Nobody is there to read a box in an unattended run: a log that cannot be written is not told there.
  app::log::SetTroubleReport(command.answers_path.empty() ? &TellLogTrouble : nullptr);
  app::log::Open(command.log_path.empty() || !command.error.empty() ? app::log::DefaultPath() : command.log_path);
  // The password of the application's login never reaches the log, whoever writes it there.
  app::log::AddSecret(platform::Setting(L"Database", L"Password"));

  int exit_code = app::exit_code::kSuccess;
  try {
    // The wizard comes first and so is the main window.
    static Tfrmsetup wizard;
    if (!command.error.empty()) {
      LogStart(wizard);
      app::log::Write("wizard", L"Command line refused: " + command.error);
      if (command.answers_path.empty() && !command.quiet) app::ShowErrorBox(app::WithFullStop(command.error));
      ExitProcess(static_cast<UINT>(Finish(app::exit_code::kBadCommandLine)));
    }
    LogStart(wizard);
    std::optional<rules::Answers> answers;
    if (unattended_run) {
      const rules::AnswerFileReading reading = unattended::ReadAnswerFile(command.answers_path);
      if (!reading.answers) {
        // Refused before anything is started: no window, no companion tool.
        app::log::Write("wizard", L"Answer file refused: " + command.answers_path + L": " + reading.error);
        ExitProcess(static_cast<UINT>(Finish(app::exit_code::kBadCommandLine)));
      }
      app::log::Write("wizard", L"Answer file accepted: " + command.answers_path);
      answers = reading.answers;
    }

    wizard.Create();
    app::SetMainWindow(wizard.Handle());
    // One download window made at start; it stays hidden, every Java fetch gets a new one.
    static TFDosyaIndir first_download_window;
    first_download_window.Create(wizard.Handle());
    FDosyaIndir = &first_download_window;

    if (answers) {
      run = std::make_unique<unattended::UnattendedRun>(wizard, *answers);
      run->Start([](int) { PostMessageW(app::MainWindow(), WM_CLOSE, 0, 0); });
    }
    wizard.Show(!app::Quiet());
    app::Run();
    if (run) exit_code = run->Finished() ? run->ExitCode() : app::exit_code::kStopped;
  } catch (...) {
    app::ShowCurrentException();
    exit_code = app::exit_code::kUnexpected;
  }
  // Windows, files and started processes stay as they are; the process simply ends.
  ExitProcess(static_cast<UINT>(Finish(exit_code)));
}
