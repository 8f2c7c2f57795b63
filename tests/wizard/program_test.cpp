// The real VelmoraSetup.exe as a process: it shows the wizard and ends with exit code 0 when closed.
#include <gtest/gtest.h>

#include "app/app.h"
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
