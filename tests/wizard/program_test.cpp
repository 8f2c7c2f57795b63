// The real VelmoraSetup.exe as a process: it shows the wizard and ends with exit code 0 when closed.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/controls.h"
#include "app/exit_codes.h"
#include "platform/files.h"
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
    // The download window made at start exists and stays hidden.
    auto download_windows = WindowsOf(pi.dwProcessId, L"TFDosyaIndir");
    ASSERT_EQ(download_windows.size(), 1u);
    EXPECT_FALSE(IsWindowVisible(download_windows[0]));
    if (use_exit_button) {
      std::pair<int, HWND> button{Tfrmsetup::ID_CIKIS, nullptr};
      EnumChildWindows(wizard, &FindById, reinterpret_cast<LPARAM>(&button));
      ASSERT_NE(button.second, nullptr);
      PostMessageW(button.second, BM_CLICK, 0, 0);
    } else {
      PostMessageW(wizard, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 12345;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

namespace {

// A program folder of its own with the exe, the companion double as tools.jar and an answer file.
struct ProgramRun {
  std::wstring folder;
  DWORD exit_code = 12345;
  bool window_seen = false;  // any visible window of the process, at any poll
  bool wizard_seen = false;  // the wizard itself, visible
};

ProgramRun RunProgram(const std::wstring& folder, const std::wstring& arguments, int timeout_ms) {
  ProgramRun run{folder};
  const std::wstring exe = folder + L"VelmoraSetup.exe";
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    ADD_FAILURE() << "the program did not start";
    return run;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT && GetTickCount64() < deadline) {
    for (const wchar_t* cls : {L"Tfrmsetup", L"TFDosyaIndir", L"#32770"}) {
      for (HWND wnd : WindowsOf(pi.dwProcessId, cls)) {
        if (!IsWindowVisible(wnd)) continue;
        run.window_seen = true;
        run.wizard_seen = run.wizard_seen || wcscmp(cls, L"Tfrmsetup") == 0;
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

std::wstring ProgramFolderWithDouble() {
  const std::wstring folder = FreshTestFolder();
  EXPECT_TRUE(CopyFileW((app::ExeFolder() + L"VelmoraSetup.exe").c_str(), (folder + L"VelmoraSetup.exe").c_str(), FALSE));
  InstallToolsDouble(folder, std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
  return folder;
}

}  // namespace

TEST(Program, ABadCommandLineOrAnswerFileStartsNothingAndSaysWhyInTheLog) {
  const struct {
    const char* answers;  // nullptr: no file written
    const wchar_t* arguments;
    const char* logged;
    bool named_log;  // a refused command line writes to the default log, not to the one it names
  } cases[] = {
      {nullptr, L"/answers=yok.ini", "Cevap dosyası bulunamadı", true},
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nOtomatik=Evet\r\n", L"/answers=cevap.ini",
       "Bilinmeyen anahtar: [Kurulum] Otomatik", true},
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\n", L"/answers=cevap.ini /sessiz", "/sessiz", false},
      {nullptr, L"/quiet", "/quiet yalnızca", false},
  };
  SetJavaFolders(true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::wstring folder = ProgramFolderWithDouble();
    if (c.answers) WriteUtf8File(folder + L"cevap.ini", c.answers);
    const ProgramRun run = RunProgram(folder, std::wstring(c.arguments) + L" \"/log=" + folder + L"kurulum.log\"", 30000);
    EXPECT_EQ(run.exit_code, static_cast<DWORD>(app::exit_code::kBadCommandLine));
    EXPECT_FALSE(run.window_seen);
    EXPECT_FALSE(platform::FileExists(folder + L"tools.bat")) << "something was launched";
    EXPECT_FALSE(platform::FileExists(folder + L"tools_double.log")) << "something was launched";
    EXPECT_EQ(platform::FileExists(folder + L"kurulum.log"), c.named_log);
    if (c.named_log) {
      const std::string text = ReadBinaryFile(folder + L"kurulum.log");
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
      EXPECT_NE(text.find("Exit code 20"), std::string::npos) << text;
    }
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
  for (int i = 0; i < wizard->chkgrp.Count(); ++i) wizard->chkgrp.SetChecked(i, i == 0 || i == 3);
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
