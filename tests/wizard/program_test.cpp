// The real VelmoraSetup.exe as a process, started with a command line: its exit code, its windows and
// boxes, its log and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>

#include <shlobj.h>

#include "app/app.h"
#include "app/controls.h"
#include "app/exit_codes.h"
#include "platform/files.h"
#include "platform/run_state.h"
#include "platform/safe_folder.h"
#include "support/jar_support.h"
#include "support/unattended_support.h"
#include "support/wizard_support.h"
#include "wizard/setup_window.h"

namespace {

struct Found {
  DWORD process;
  const wchar_t* cls;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND wnd, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(wnd, cls, 64);
  if (pid == found->process && wcscmp(cls, found->cls) == 0) found->windows.push_back(wnd);
  return TRUE;
}

BOOL CALLBACK FindById(HWND wnd, LPARAM data) {
  auto* result = reinterpret_cast<std::pair<int, HWND>*>(data);
  if (GetDlgCtrlID(wnd) == result->first) {
    result->second = wnd;
    return FALSE;
  }
  return TRUE;
}

std::vector<HWND> WindowsOf(DWORD process, const wchar_t* cls) {
  Found found{process, cls, {}};
  EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// Waits for a process told to close, expects exit code 0, and lets go of it.
void ExpectEndsWithCodeZero(PROCESS_INFORMATION& pi) {
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 12345;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 9);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

TEST(Program, ClosingTheWizardEndsTheProcessWithExitCodeZero) {
  const std::wstring exe = app::ExeFolder() + L"VelmoraSetup.exe";
  for (const bool use_exit_button : {true, false}) {
    SCOPED_TRACE(use_exit_button ? "Çıkış" : "close box");
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + exe + L"\"";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               app::ExeFolder().c_str(), &si, &pi));
    HWND wizard = nullptr;
    for (int i = 0; i < 200 && !wizard; ++i) {
      auto windows = WindowsOf(pi.dwProcessId, L"Tfrmsetup");
      if (!windows.empty() && IsWindowVisible(windows[0])) wizard = windows[0];
      if (!wizard) Sleep(50);
    }
    ASSERT_NE(wizard, nullptr) << "the wizard did not show";
    // No download window is made before a Java fetch needs one.
    EXPECT_TRUE(WindowsOf(pi.dwProcessId, L"TFDosyaIndir").empty());
    if (use_exit_button) {
      std::pair<int, HWND> button{Tfrmsetup::ID_CIKIS, nullptr};
      EnumChildWindows(wizard, &FindById, reinterpret_cast<LPARAM>(&button));
      ASSERT_NE(button.second, nullptr);
      PostMessageW(button.second, BM_CLICK, 0, 0);
    } else {
      PostMessageW(wizard, WM_CLOSE, 0, 0);
    }
    ExpectEndsWithCodeZero(pi);
  }
}

namespace {

// A program folder of its own with the exe, the companion double as tools.jar and an answer file.
struct ProgramRun {
  std::wstring folder;
  DWORD exit_code = 12345;
  DWORD process_id = 0;
  bool window_seen = false;  // any visible window of the process, at any poll
  bool wizard_seen = false;  // the wizard itself, visible
  bool box_seen = false;     // a dialog box of the process (answered with its first button by the test)
};

// Any program of ours, started in the given folder, watched until it ends or its time is up. A fresh state
// forgets what earlier runs left in the registry first; a rerun keeps it.
ProgramRun RunExe(const std::wstring& exe, const std::wstring& arguments, const std::wstring& folder, int timeout_ms,
                  bool fresh_state = true) {
  if (fresh_state) ForgetRunState();
  ProgramRun run{folder};
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    ADD_FAILURE() << "the program did not start";
    return run;
  }
  run.process_id = pi.dwProcessId;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT && GetTickCount64() < deadline) {
    for (const wchar_t* cls : {L"Tfrmsetup", L"TFDosyaIndir", L"#32770"}) {
      for (HWND wnd : WindowsOf(pi.dwProcessId, cls)) {
        if (!IsWindowVisible(wnd)) continue;
        run.window_seen = true;
        run.wizard_seen = run.wizard_seen || wcscmp(cls, L"Tfrmsetup") == 0;
        if (wcscmp(cls, L"#32770") == 0) {
          run.box_seen = true;
          PostMessageW(wnd, WM_COMMAND, IDOK, 0);
        }
      }
    }
  }
  GetExitCodeProcess(pi.hProcess, &run.exit_code);
  if (run.exit_code == STILL_ACTIVE) {
    ADD_FAILURE() << "the program did not end in time";
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

ProgramRun RunProgram(const std::wstring& folder, const std::wstring& arguments, int timeout_ms) {
  return RunExe(folder + L"VelmoraSetup.exe", arguments, folder, timeout_ms);
}

std::wstring ProgramFolderWithDouble() {
  const std::wstring folder = FreshTestFolder();
  EXPECT_TRUE(CopyFileW((app::ExeFolder() + L"VelmoraSetup.exe").c_str(), (folder + L"VelmoraSetup.exe").c_str(), FALSE));
  InstallToolsDouble(folder, std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
  return folder;
}

}  // namespace

TEST(Program, ABadCommandLineOrAnswerFileStartsNothingAndSaysWhyInTheLog) {
  // A /log= that is itself valid names the log also when the rest of the line is refused: the administrator
  // looks where they asked. Someone trying an answer file by hand (no /quiet) is told in a box as well.
  const struct {
    const char* answers;  // nullptr: no file written
    const wchar_t* arguments;
    const char* logged;
    bool box;
  } cases[] = {
      {nullptr, L"/answers=yok.ini", "Cevap dosyası bulunamadı", true},
      {nullptr, L"/answers=yok.ini /quiet", "Cevap dosyası bulunamadı", false},
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nOtomatik=Evet\r\n", L"/answers=cevap.ini",
       "Bilinmeyen anahtar: [Kurulum] Otomatik", true},
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\n", L"/answers=cevap.ini /sessiz", "/sessiz", false},
      {nullptr, L"/quiet", "/quiet yalnızca", false},
      {nullptr, L"/bilinmeyen", "Bilinmeyen komut satırı seçeneği: /bilinmeyen", true},
  };
  SetJavaFolders(true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::wstring folder = ProgramFolderWithDouble();
    if (c.answers) WriteUtf8File(folder + L"cevap.ini", c.answers);
    const ProgramRun run = RunProgram(folder, std::wstring(c.arguments) + L" \"/log=" + folder + L"kurulum.log\"", 30000);
    EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kBadCommandLine));
    EXPECT_EQ(run.box_seen, c.box);
    EXPECT_FALSE(run.wizard_seen);
    EXPECT_FALSE(platform::FileExists(folder + L"tools.bat")) << "something was launched";
    EXPECT_FALSE(platform::FileExists(folder + L"tools_double.log")) << "something was launched";
    const std::string text = ReadBinaryFile(folder + L"kurulum.log");
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    EXPECT_EQ(text.find("Shown on screen") != std::string::npos, c.box) << text;
    EXPECT_NE(text.find("Exit code 20: failed: stopped: "), std::string::npos) << text;
  }
}

TEST(Program, AnUnattendedRunShowsItsWalkOrWithQuietNoWindowAtAll) {
  SetJavaFolders(true, false);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "/quiet" : "window");
    const std::wstring folder = ProgramFolderWithDouble();
    WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Akis\r\n");
    const ProgramRun run = RunProgram(
        folder, L"/answers=cevap.ini" + std::wstring(quiet ? L" /quiet" : L"") + L" \"/log=" + folder + L"kurulum.log\"",
        90000);
    EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
    EXPECT_EQ(run.wizard_seen, !quiet);
    if (quiet) {
      EXPECT_FALSE(run.window_seen);
    }
    const std::string log = ReadBinaryFile(folder + L"kurulum.log");
    for (const char* start_line : {"wizard     VelmoraSetup 1.0.0.1 started", "-bit; user ", "; elevated: ",
                                   "; code pages ANSI ", "Command line: ", "Answer file accepted: "}) {
      EXPECT_NE(log.find(start_line), std::string::npos) << start_line;
    }
    EXPECT_NE(log.find("Akis: installed"), std::string::npos) << log;
    EXPECT_NE(log.find("Unattended run ended with exit code 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit code 0"), std::string::npos) << log;
  }
}

namespace {

// The runs started while it lives have no visible desktop, as in session 0 or under SYSTEM (which Wine
// does not have): VELMORA_NO_DESKTOP=1 in the environment they inherit.
class NoDesktop {
 public:
  NoDesktop() { SetEnvironmentVariableW(L"VELMORA_NO_DESKTOP", L"1"); }
  ~NoDesktop() { SetEnvironmentVariableW(L"VELMORA_NO_DESKTOP", nullptr); }
  NoDesktop(const NoDesktop&) = delete;
  NoDesktop& operator=(const NoDesktop&) = delete;
};

}  // namespace

TEST(Program, ARunNobodyCanSeeNeverShowsABoxAndEndsWithItsCode) {
  // A deployment tool as SYSTEM in session 0, started with a switch it guessed, an answer file with a
  // typo and no /quiet, or nothing at all: the reason goes to the log, the run ends, nobody waits.
  const struct {
    const char* answers;  // nullptr: no file written
    const wchar_t* arguments;
    DWORD exit_code;
    const char* logged;
  } cases[] = {
      {nullptr, L"/S", app::exit_code::kBadCommandLine, "Bilinmeyen komut satırı seçeneği: /S"},
      {nullptr, L"/answers=yok.ini", app::exit_code::kBadCommandLine, "Cevap dosyası bulunamadı"},
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nOtomatik=Evet\r\n", L"/answers=cevap.ini",
       app::exit_code::kBadCommandLine, "Bilinmeyen anahtar: [Kurulum] Otomatik"},
      {nullptr, L"", app::exit_code::kBadCommandLine, "Nothing to do: no answer file, and nobody can see the wizard"},
      {nullptr, L"/?", app::exit_code::kSuccess, "Usage asked for"},
      // A good answer file without /quiet walks as with it: no window.
      {"[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Akis\r\n", L"/answers=cevap.ini",
       app::exit_code::kSuccess, "Unattended run ended with exit code 0"},
  };
  SetJavaFolders(true, false);
  NoDesktop invisible;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::wstring folder = ProgramFolderWithDouble();
    if (c.answers) WriteUtf8File(folder + L"cevap.ini", c.answers);
    const ProgramRun run = RunProgram(folder, std::wstring(c.arguments) + L" \"/log=" + folder + L"kurulum.log\"", 90000);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_FALSE(run.box_seen);
    EXPECT_FALSE(run.window_seen);
    const std::string text = ReadBinaryFile(folder + L"kurulum.log");
    EXPECT_NE(text.find("Nobody sees this run: no visible desktop"), std::string::npos) << text;
    EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    EXPECT_EQ(text.find("Shown on screen"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit code " + std::to_string(c.exit_code)), std::string::npos) << text;
  }
}

namespace {

// The wizard in-process for the walk by hand, then the real exe in the same program folder.
class ProgramWalk : public WizardTest {};

}  // namespace

TEST_F(ProgramWalk, TheExampleAnswerFileResavedByNotepadRunsLikeTheSameChoicesByHand) {
  // By hand, the example's choices on a backup machine: Velmora and Sql Server 2019, a new user, the
  // proposed folder.
  WriteUtf8File(folder + L"tools_double.ini", std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 1);
  Click(wizard->rgkurulumturu.items[1]);
  for (int i = 0; i < wizard->chkgrp.Count(); ++i)
    if (wizard->chkgrp.Checked(i) != (i == 0 || i == 3)) Click(wizard->chkgrp.items[static_cast<size_t>(i)]);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 2);
  Click(wizard->rgkulturu.items[0]);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 3);
  ASSERT_TRUE(PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, 90000));
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 5);
  const std::wstring by_hand = ToolStarts(folder);
  ASSERT_NE(by_hand.find(L"Velmora"), std::wstring::npos) << app::WideToUtf8(by_hand);
  wizard.reset();

  std::string example = ReadBinaryFile(app::ExeFolder() + L"cevap_ornek.ini");
  ASSERT_EQ(example.substr(0, 3), "\xEF\xBB\xBF");
  example = example.substr(3);
  const size_t main_machine = example.find("\nKurulumTuru=Ana");
  ASSERT_NE(main_machine, std::string::npos);
  example.replace(main_machine, 16, "\nKurulumTuru=Yedek");
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* switches;
  } cases[] = {
      {"UTF-8", example, L""},
      {"UTF-16LE", Utf16WithMark(app::Utf8ToWide(example)), L" /quiet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring run_folder = ProgramFolderWithDouble();
    ASSERT_EQ(run_folder, folder);
    WriteUtf8File(run_folder + L"cevap.ini", c.bytes);
    const ProgramRun run =
        RunProgram(run_folder, L"/answers=cevap.ini" + std::wstring(c.switches) + L" \"/log=" + run_folder + L"kurulum.log\"",
                   120000);
    EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
    EXPECT_EQ(ToolStarts(run_folder), by_hand);
    const std::string log = ReadBinaryFile(run_folder + L"kurulum.log");
    EXPECT_NE(log.find(std::string("Answer file read as ") + c.name + ": "), std::string::npos) << log;
  }
}

namespace {

// The newest default-place log (%TEMP%\VelmoraSetup_*<suffix>.log) written since the given time.
std::string DefaultPlaceLog(const FILETIME& since, const std::wstring& suffix = L"") {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((std::wstring(temp) + L"VelmoraSetup_*" + suffix + L".log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  std::wstring newest;
  FILETIME newest_time = since;
  do {
    if (CompareFileTime(&found.ftLastWriteTime, &newest_time) >= 0) {
      newest_time = found.ftLastWriteTime;
      newest = found.cFileName;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return newest.empty() ? "" : ReadBinaryFile(std::wstring(temp) + newest);
}

FILETIME Now() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // File times may be coarser than the clock: a little before now.
  ULARGE_INTEGER value{{now.dwLowDateTime, now.dwHighDateTime}};
  value.QuadPart -= 20000000;  // 2 s
  return {value.LowPart, value.HighPart};
}

constexpr char kBackupMachineAnswers[] =
    "\xEF\xBB\xBF[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Yok\r\n";

}  // namespace

TEST(Program, CommandLinesAnAdministratorTypesEndWithTheirCodeAndAQuietOneNeverShowsABox) {
  SetJavaFolders(true, false);
  const struct {
    const char* name;
    const wchar_t* arguments;  // <f> stands for the program folder
    DWORD code;
    bool quiet;                // no window and no box at all
    const char* logged;        // in the named log, or (named_log false) in the default place's log
    bool named_log;
  } cases[] = {
      {"unknown switch before the quiet ones", L"/SILENT /answers=cevap.ini /quiet \"/log=<f>kurulum.log\"", 20, true,
       "Bilinmeyen komut satırı seçeneği: /SILENT", true},
      {"answers without =", L"/answers cevap.ini /quiet \"/log=<f>kurulum.log\"", 20, true,
       "/answers= bir dosya yolu ister", true},
      {"quiet alone", L"/quiet \"/log=<f>kurulum.log\"", 20, true, "/quiet yalnızca", true},
      {"usage", L"/? \"/log=<f>kurulum.log\"", 0, false, "Usage asked for:", true},
      {"usage in a quiet run", L"-HELP /quiet \"/log=<f>kurulum.log\"", 0, true, "Usage asked for:", true},
      {"norestart, any case, dashes", L"/NoRestart -ANSWERS=cevap.ini -Quiet \"-Log=<f>kurulum.log\"", 0, true,
       "Exit code 0: all went through", true},
      {"a log folder that does not exist is made", L"/answers=cevap.ini /quiet \"/log=<f>yeni klasör\\alt\\kurulum.log\"",
       0, true, "Exit code 0: all went through", true},
      {"bare /LOG: the default place", L"/answers=cevap.ini /quiet /LOG", 0, true, "Exit code 0: all went through",
       false},
      {"a /log= folder that cannot be made", L"/answers=cevap.ini /quiet \"/log=<f>bir dosya\\kurulum.log\"", 0, true,
       "Log file refused: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring folder = ProgramFolderWithDouble();
    WriteUtf8File(folder + L"cevap.ini", kBackupMachineAnswers);
    WriteUtf8File(folder + L"bir dosya", "bir dosya, klasör değil");
    std::wstring arguments = c.arguments;
    for (size_t at = arguments.find(L"<f>"); at != std::wstring::npos; at = arguments.find(L"<f>"))
      arguments.replace(at, 3, folder);
    const FILETIME started = Now();
    const ProgramRun run = RunProgram(folder, arguments, 90000);
    EXPECT_EQ(run.exit_code, c.code);
    if (c.quiet) {
      EXPECT_FALSE(run.window_seen);
      EXPECT_FALSE(run.box_seen);
    } else {
      EXPECT_TRUE(run.box_seen) << "the usage box";
    }
    const std::wstring named = arguments.find(L"yeni klasör") != std::wstring::npos
                                   ? folder + L"yeni klasör\\alt\\kurulum.log"
                                   : folder + L"kurulum.log";
    const std::string log = c.named_log ? ReadBinaryFile(named) : DefaultPlaceLog(started);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(log.find(" wizard     Log started 20"), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("Shown on screen") != std::string::npos, !c.quiet) << log;
    // The outcome is the log's last line.
    const size_t last = log.rfind("\r\n", log.size() - 3);
    EXPECT_NE(log.find(" wizard     Exit code " + std::to_string(c.code) + ": ", last), std::string::npos) << log;
  }
}

TEST(Program, ASecondCopyEndsAtOnceAndBringsTheFirstToTheFront) {
  SetJavaFolders(true, false);
  const std::wstring folder = ProgramFolderWithDouble();
  WriteUtf8File(folder + L"cevap.ini", kBackupMachineAnswers);
  const std::wstring exe = folder + L"VelmoraSetup.exe";
  std::wstring command = L"\"" + exe + L"\" \"/log=" + folder + L"birinci.log\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION first{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &first));
  HWND wizard = nullptr;
  for (int i = 0; i < 400 && !wizard; ++i) {
    auto windows = WindowsOf(first.dwProcessId, L"Tfrmsetup");
    if (!windows.empty() && IsWindowVisible(windows[0])) wizard = windows[0];
    if (!wizard) Sleep(50);
  }
  ASSERT_NE(wizard, nullptr) << "the first copy's wizard did not show";

  // Unattended: ends at once with 1618, starts nothing, and leaves the first copy's log alone.
  const FILETIME started = Now();
  const ProgramRun second = RunProgram(folder, L"/answers=cevap.ini /quiet \"/log=" + folder + L"birinci.log\"", 30000);
  EXPECT_EQ(second.exit_code, static_cast<DWORD>(app::exit_code::kAnotherSetupRunning));
  EXPECT_FALSE(second.window_seen);
  EXPECT_FALSE(platform::FileExists(folder + L"tools.bat")) << "the second copy launched something";
  const std::string first_log = ReadBinaryFile(folder + L"birinci.log");
  EXPECT_EQ(first_log.find("Another copy"), std::string::npos);
  EXPECT_NE(first_log.find("Command line: "), std::string::npos) << "the first copy's log was emptied";
  const std::string second_log = DefaultPlaceLog(started, L"_" + std::to_wstring(second.process_id));
  EXPECT_NE(second_log.find("Another copy of VelmoraSetup is running on this computer"), std::string::npos);
  EXPECT_NE(second_log.find("Exit code 1618: "), std::string::npos) << second_log;

  // Interactive: the first copy's window comes back to the front, the second ends.
  ShowWindow(wizard, SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(wizard) != FALSE; }, 5000));
  const ProgramRun third = RunProgram(folder, L"", 30000);
  EXPECT_EQ(third.exit_code, static_cast<DWORD>(app::exit_code::kAnotherSetupRunning));
  EXPECT_FALSE(third.wizard_seen);
  EXPECT_TRUE(PumpUntil([&] { return !IsIconic(wizard); }, 5000)) << "the first copy stayed minimised";

  PostMessageW(wizard, WM_CLOSE, 0, 0);
  ExpectEndsWithCodeZero(first);
  // The first copy's run is the only one its log speaks of, and it ends with its outcome.
  const std::string log = ReadBinaryFile(folder + L"birinci.log");
  EXPECT_NE(log.find("Exit code 0: "), std::string::npos) << log;
}

// The shortcut goes on the desktop the PC's user sees: under Wine the run's account is the session's user,
// so it is that user's own desktop (SYSTEM and another account's runs are the seam-driven table of the
// platform tests), and the log says which desktop and why.
TEST(Program, AnUnattendedRunPutsTheShortcutOnTheDesktopThePcsUserSees) {
  SetJavaFolders(true, false);
  const std::wstring folder = ProgramFolderWithDouble();
  wchar_t common[MAX_PATH] = {}, own[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, 0, common)));
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, own)));
  ASSERT_NE(std::wstring(common), std::wstring(own));
  const std::wstring name = L"\\Velmora Aile Hekimliği Bilgi Sistemi.lnk";
  DeleteFileW((std::wstring(common) + name).c_str());
  DeleteFileW((std::wstring(own) + name).c_str());
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nBilesenler=Velmora\r\n"
                                       "KurulumKlasoru=" + app::WideToUtf8(folder) + "Hedef\r\n");
  const ProgramRun run =
      RunProgram(folder, L"/answers=cevap.ini /quiet \"/log=" + folder + L"kurulum.log\"", 90000);
  EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
  EXPECT_TRUE(platform::FileExists(std::wstring(own) + name)) << app::WideToUtf8(own);
  EXPECT_FALSE(platform::FileExists(std::wstring(common) + name));
  const std::string log = ReadBinaryFile(folder + L"kurulum.log");
  EXPECT_NE(log.find("Shortcut goes on the user's desktop: "), std::string::npos) << log;
  EXPECT_NE(log.find("Desktop shortcut made: " + app::WideToUtf8(std::wstring(own) + name)), std::string::npos)
      << log;
  DeleteFileW((std::wstring(own) + name).c_str());
}

// IT re-pushes the same answer file: the second run finds the product and the other components done, runs
// none of them again, and ends with 0 too; /detect says 1 before and 0 after; the one /log= file keeps both
// runs. A run killed in the middle is told by the next one, which finishes the job.
TEST(Program, ARerunFindsTheStepsDoneAndACutRunIsFinished) {
  SetJavaFolders(true, false);
  const std::wstring folder = ProgramFolderWithDouble();
  const std::wstring target = folder + L"Hedef";
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\n"
                                       "KurulumKlasoru=" + app::WideToUtf8(target) + "\r\n");
  const std::wstring log = folder + L"kurulum.log";
  const std::wstring arguments = L"/answers=cevap.ini /quiet \"/log=" + log + L"\"";
  EXPECT_EQ(RunProgram(folder, L"/detect", 30000).exit_code, 1u);

  const ProgramRun first = RunExe(folder + L"VelmoraSetup.exe", arguments, folder, 120000, true);
  EXPECT_EQ(first.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
  const auto starts = [&] {
    const std::wstring text = ToolStarts(folder);
    return std::count(text.begin(), text.end(), L'\n');
  };
  const auto starts_after_first = starts();
  const ProgramRun second = RunExe(folder + L"VelmoraSetup.exe", arguments, folder, 120000, false);
  EXPECT_EQ(second.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
  const std::string text = ReadBinaryFile(log);
  const size_t second_run = text.rfind("Log started");
  ASSERT_NE(second_run, std::string::npos) << text;
  EXPECT_NE(text.find("Log started"), second_run) << "both runs are in the one log";
  // "Hesaplanan" asks for the product only while it is not done; what the report still ticks is found done.
  EXPECT_NE(text.find("queue: Sql Server 2019", second_run), std::string::npos) << text;
  EXPECT_NE(text.find("Sql Server 2019: found done by an earlier run", second_run), std::string::npos) << text;
  EXPECT_EQ(text.find("starting the companion tool", second_run), std::string::npos) << text;
  EXPECT_EQ(starts(), starts_after_first + 1) << "only the second inspection";

  // The product's exe, which the real product's setup leaves: the PC now counts as installed.
  platform::CreateDir(target + L"\\Source");
  WriteUtf8File(target + L"\\Source\\VelmoraAHBS.exe", "MZ");
  EXPECT_EQ(RunExe(folder + L"VelmoraSetup.exe", L"/detect", folder, 30000, false).exit_code, 0u)
      << "the PC counts as installed";
}

// A run killed while a component is at work (the deployment tool's time limit, a power cut) leaves the state
// "running"; the next run says where the earlier one stopped and finishes the job.
TEST(Program, ARunKilledDuringAComponentIsToldAndFinishedByTheNext) {
  SetJavaFolders(true, false);
  ForgetRunState();
  const std::wstring folder = ProgramFolderWithDouble();
  // Akis keeps the first run waiting; the run is killed then.
  WriteUtf8File(folder + L"tools_double.ini", std::string(kQuickReportScript) + "[component:Akis]\r\nnever=1\r\n");
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nBilesenler=Velmora,Akis\r\n"
                                       "KurulumKlasoru=" + app::WideToUtf8(folder) + "Hedef\r\n");
  const std::wstring log = folder + L"kurulum.log";
  const std::wstring exe = folder + L"VelmoraSetup.exe";
  std::wstring command = L"\"" + exe + L"\" /answers=cevap.ini /quiet \"/log=" + log + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi));
  const bool at_akis = PumpUntil(
      [&] {
        return platform::FileExists(log) &&
               ReadBinaryFile(log).find("Akis: starting the companion tool") != std::string::npos;
      },
      90000);
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(at_akis) << ReadBinaryFile(log);

  WriteUtf8File(folder + L"tools_double.ini", std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
  const ProgramRun rerun = RunExe(exe, L"/answers=cevap.ini /quiet \"/log=" + log + L"\"", folder, 120000, false);
  EXPECT_EQ(rerun.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
  const std::string text = ReadBinaryFile(log);
  const size_t second_run = text.rfind("Log started");
  ASSERT_NE(second_run, std::string::npos);
  EXPECT_NE(text.find("ended without an outcome (at component Akis)", second_run), std::string::npos) << text;
  EXPECT_NE(text.find("Akis: installed", second_run), std::string::npos) << text;
}

namespace {


// The state an earlier run left, written as that run would have (the test writes it as an elevated run).
void LeaveEarlierState(const rules::RunState& state) {
  ForgetRunState();
  platform::SetElevatedForTests(1);
  EXPECT_TRUE(platform::WriteRunState(state));
  platform::SetElevatedForTests(-1);
}

// A process an earlier run left at work: the installer double's helper, which runs until it is ended (or
// its release file appears). Its mark carries its real start time.
struct LeftAtWork {
  PROCESS_INFORMATION pi{};
  rules::ProcessMark mark;
  ~LeftAtWork() {
    if (!pi.hProcess) return;
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
};

void StartLeftAtWork(LeftAtWork& left, const std::wstring& release) {
  const std::wstring exe = app::ExeFolder() + L"fake_installer.exe";
  std::wstring command = L"\"" + exe + L"\" --linger";
  SetEnvironmentVariableW(L"VELMORA_FAKE_INSTALLER_LINGER", release.c_str());
  STARTUPINFOW si{sizeof si};
  const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &si, &left.pi);
  SetEnvironmentVariableW(L"VELMORA_FAKE_INSTALLER_LINGER", nullptr);
  ASSERT_TRUE(started);
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(left.pi.hProcess, &created, &exited, &kernel, &user));
  left.mark = {left.pi.dwProcessId,
               rules::IsoUtc((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime, true)};
}

size_t Find(const std::string& text, const std::string& part, size_t from = 0) { return text.find(part, from); }

}  // namespace

// A run killed while an installer was at work left that installer's process in the state: the rerun starts
// no installer of its own while that process still runs, says so in the log, and goes on once it has ended.
// A recorded id whose start time is not the process's own is another process that got the id later: it is
// not waited for.
TEST(Program, ARerunWaitsForTheInstallersAKilledRunLeftAtWork) {
  SetJavaFolders(true, false);
  const std::wstring folder = ProgramFolderWithDouble();
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nBilesenler=Akis\r\n"
                                       "KurulumKlasoru=" + app::WideToUtf8(folder) + "Hedef\r\n");
  const std::wstring exe = folder + L"VelmoraSetup.exe";
  LeftAtWork left;
  StartLeftAtWork(left, folder + L"birak.txt");
  if (HasFatalFailure()) return;
  const std::string waiting = "waiting for 1 processes of the earlier run: " + std::to_string(left.mark.id);

  // The id alone, with another start time: not the recorded process.
  rules::RunState reused;
  reused.running_processes = {{left.mark.id, rules::IsoUtc(*rules::TicksOfIsoUtc(left.mark.start) + 1, true)}};
  LeaveEarlierState(reused);
  const std::wstring first_log = folder + L"kimlik.log";
  const ProgramRun first = RunExe(exe, L"/answers=cevap.ini /quiet \"/log=" + first_log + L"\"", folder, 120000, false);
  EXPECT_EQ(first.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
  const std::string first_text = ReadBinaryFile(first_log);
  EXPECT_EQ(Find(first_text, "processes of the earlier run"), std::string::npos) << first_text;
  EXPECT_NE(Find(first_text, "Akis: installed"), std::string::npos) << first_text;
  ASSERT_EQ(WaitForSingleObject(left.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child is still at work";

  // The process itself, beside one that has ended since: the rerun waits for the one still running.
  rules::RunState killed;
  killed.running_processes = {{first.process_id, L"2020-01-01T00:00:00.0000000Z"}, left.mark};
  LeaveEarlierState(killed);
  const std::wstring log = folder + L"kurulum.log";
  std::wstring command = L"\"" + exe + L"\" /answers=cevap.ini /quiet \"/log=" + log + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi));
  const bool waited = PumpUntil(
      [&] { return platform::FileExists(log) && Find(ReadBinaryFile(log), waiting) != std::string::npos; }, 90000);
  const std::string while_waiting = ReadBinaryFile(log);
  TerminateProcess(left.pi.hProcess, 9);  // the earlier run's installer ends
  const bool ended = WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
  DWORD code = 12345;
  GetExitCodeProcess(pi.hProcess, &code);
  if (!ended) TerminateProcess(pi.hProcess, 9);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(waited) << while_waiting;
  EXPECT_EQ(Find(while_waiting, "starting the companion tool: \"Akis\""), std::string::npos)
      << "an installer was started while the earlier one ran: " << while_waiting;
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, static_cast<DWORD>(app::exit_code::kSuccess));
  const std::string text = ReadBinaryFile(log);
  const size_t at_wait = Find(text, waiting);
  const size_t at_end = Find(text, "The processes of the earlier run have ended", at_wait);
  EXPECT_NE(at_end, std::string::npos) << text;
  EXPECT_NE(Find(text, "Akis: installed", at_end), std::string::npos) << text;
  // This run's own processes left the state when its step ended.
  EXPECT_TRUE(platform::ReadRunState().running_processes.empty());
  ForgetRunState();
}

// The product done by an earlier run and not in this run's queue: the shortcut is made when the product's
// program is there, and the log says why not when it is missing.
TEST(Program, ARerunMakesTheShortcutOfTheProductAnEarlierRunInstalled) {
  SetJavaFolders(true, false);
  wchar_t own[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, own)));
  const std::wstring shortcut = std::wstring(own) + L"\\Velmora Aile Hekimliği Bilgi Sistemi.lnk";
  const struct {
    const char* what;
    bool product_exe;
    const char* logged;
  } cases[] = {
      {"the product's program is there", true, "The product was installed by an earlier run ("},
      {"the product's program is missing", false, "No desktop shortcut: an earlier run installed the product, but "
                                                  "its program is not there: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring folder = ProgramFolderWithDouble();
    const std::wstring target = folder + L"Hedef";
    WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nBilesenler=Akis\r\n"
                                         "KurulumKlasoru=" + app::WideToUtf8(target) + "\r\n");
    rules::RunState earlier;
    earlier.install_folder = target;
    earlier.machine_type = 1;
    earlier.user_type = 1;
    earlier.components[0] = {rules::StepState::kDone, L"2026-12-13T09:41:07Z"};
    LeaveEarlierState(earlier);
    if (c.product_exe) {
      platform::CreateDir(target);
      platform::CreateDir(target + L"\\Source");
      WriteUtf8File(rules::ProductExePath(target), "MZ");
    }
    DeleteFileW(shortcut.c_str());
    const std::wstring log = folder + L"kurulum.log";
    const ProgramRun run = RunExe(folder + L"VelmoraSetup.exe", L"/answers=cevap.ini /quiet \"/log=" + log + L"\"", folder,
                                  120000, false);
    EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kSuccess));
    const std::string text = ReadBinaryFile(log);
    EXPECT_NE(Find(text, c.logged), std::string::npos) << text;
    EXPECT_EQ(Find(text, "Velmora: starting the companion tool"), std::string::npos) << text;
    EXPECT_EQ(platform::FileExists(shortcut), c.product_exe);
    EXPECT_EQ(platform::ReadRunState().shortcut.state == rules::StepState::kDone, c.product_exe);
    DeleteFileW(shortcut.c_str());
  }
  ForgetRunState();
}

TEST(Program, TheExampleAnswerFileListsEveryExitCode) {
  const std::string text = ReadBinaryFile(app::ExeFolder() + L"cevap_ornek.ini");
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with a byte-order mark";
  for (int code : {0, 1, 20, 21, 22, 23, 24, 25, 1618}) {
    const std::string entry = ";   " + std::to_string(code) + " ";
    EXPECT_NE(text.find(entry), std::string::npos) << code;
  }
}

// A program with the wizard's crash guard, failing on purpose in each way a program can fail unplanned:
// it ends at once with code 1, shows no box (Windows' crash report, the runtime's abort box) and leaves
// the reason and the outcome line as the last lines of its log.
TEST(Program, ACrashEndsTheRunWithCodeOneItsReasonInTheLogAndNoBox) {
  const struct {
    const wchar_t* how;
    const char* reason;
  } cases[] = {
      // Windows says 0xC0000005 for both; Wine under an emulator may name another exception.
      {L"fault", "the program crashed (exception 0x"},
      {L"thread", "the program crashed (exception 0x"},
      {L"throw", "an error that nothing caught: probe: nobody catches this"},
      {L"abort", "the program was aborted"},
  };
  const std::wstring probe = app::ExeFolder() + L"crash_probe.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "how: " << std::string(c.how, c.how + wcslen(c.how)));
    const std::wstring log = FreshTestFolder() + L"probe.log";
    const ProgramRun run = RunExe(probe, std::wstring(c.how) + L" \"" + log + L"\"", app::ExeFolder(), 30000);
    EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kUnexpected));
    EXPECT_FALSE(run.box_seen);

    const std::string text = ReadBinaryFile(log);
    EXPECT_EQ(text.find("probe: still running"), std::string::npos);
    const size_t reason_at = text.find("Unexpected end: " + std::string(c.reason));
    EXPECT_NE(reason_at, std::string::npos) << text;
    const size_t outcome_at = text.find("Exit code 1: failed: stopped: " + std::string(c.reason));
    EXPECT_NE(outcome_at, std::string::npos) << text;
    // The outcome line is the last line of the log.
    if (outcome_at != std::string::npos) {
      EXPECT_EQ(text.find('\n', outcome_at), text.size() - 1) << text;
    }
  }
}

// The attacker's side: a DLL left beside the setup under a name that some system DLL loads later by name.
// With the program's narrowed search only Windows' system folder is searched, and the planted code never
// runs; the same program without it shows that the plant would have worked here.
TEST(Program, ADllLeftBesideTheProgramIsNeverLoaded) {
  const std::wstring folder = FreshTestFolder();
  ASSERT_TRUE(CopyFileW((app::ExeFolder() + L"dll_probe.exe").c_str(), (folder + L"dll_probe.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((app::ExeFolder() + L"planted.dll").c_str(), (folder + L"velmoraplanted.dll").c_str(), FALSE));
  const std::wstring marker = folder + L"planted_ran.txt";
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "narrowed search" : "default search");
    DeleteFileW(marker.c_str());
    // Started from another folder: the program's own folder is the one the plant lies in.
    const ProgramRun run = RunExe(folder + L"dll_probe.exe", std::wstring(narrow ? L"narrow" : L"plain") +
                                      L" velmoraplanted.dll", app::ExeFolder(), 30000);
    const bool ran = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (narrow) {
      EXPECT_EQ(run.exit_code, 0u);
      EXPECT_FALSE(ran);
    } else {
      EXPECT_EQ(run.exit_code, 4u);
      EXPECT_TRUE(ran);
    }
  }
}

// Through the real exe: with nothing to open a .jar, an unattended run stops at the inspection at once
// with 21 and the reason, without starting the tool or waiting for its report.
TEST(Program, AnUnattendedRunWithNothingToOpenAJarStopsWith21AtTheInspection) {
  SetJavaFolders(true, false);
  JarAssociation jar;
  jar.Remove();
  const std::wstring folder = ProgramFolderWithDouble();
  // The report would take far longer than the test waits: only a failure at once ends the run in time.
  InstallToolsDouble(folder, "[report]\r\ndelay_ms=600000\r\ncontent=[RAM]|Info=8 GB\r\n");
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Akis\r\n");
  const ProgramRun run =
      RunProgram(folder, L"/answers=cevap.ini /quiet \"/log=" + folder + L"kurulum.log\"", 120000);
  EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kComponentFailed));
  EXPECT_FALSE(run.window_seen);
  EXPECT_FALSE(platform::FileExists(folder + L"tools_double.log")) << "the tool was started";
  const std::string text = ReadBinaryFile(folder + L"kurulum.log");
  EXPECT_NE(text.find(".jar dosyalarını açan bir program tanımlı değil"), std::string::npos) << text;
  EXPECT_NE(text.find("Exit code 21"), std::string::npos) << text;
}
