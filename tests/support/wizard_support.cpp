#include "support/wizard_support.h"

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <fstream>

#include "app/app.h"
#include "platform/files.h"

void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void RemoveTree(const std::wstring& folder) {
  std::wstring from = folder;
  while (!from.empty() && from.back() == L'\\') from.pop_back();
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

std::wstring FreshTestFolder() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::wstring name = app::Utf8ToWide(std::string(info->test_suite_name()) + "." + info->name());
  for (auto& c : name)
    if (c == L'/' || c == L'\\' || c == L':') c = L'_';
  CreateDirectoryW(L"C:\\velmora-tests", nullptr);
  const std::wstring folder = L"C:\\velmora-tests\\" + name + L"\\";
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void WriteUtf8File(const std::wstring& path, const std::string& text) { platform::WriteFileBytes(path, text); }

std::string ReadBinaryFile(const std::wstring& path) { return platform::ReadFileBytes(path); }

void SetJavaFolders(bool program_files, bool program_files_x86) {
  const std::pair<const wchar_t*, bool> folders[] = {{L"C:\\Program Files\\Java", program_files},
                                                      {L"C:\\Program Files (x86)\\Java", program_files_x86}};
  for (const auto& [path, wanted] : folders) {
    if (wanted) {
      CreateDirectoryW(path, nullptr);
    } else if (platform::DirectoryExists(path)) {
      RemoveTree(path);
    }
  }
}

const char kQuickReportScript[] =
    "[report]\r\n"
    "delay_ms=0\r\n"
    "content=[RAM]|Info=8 GB|[CPU]|Info=Intel Core i5|[EKRAN]|Info=1920x1080|[DISK1]|Name=C|T=237,5 GB|F=35,2 GB|"
    "[DISK2]|Name=D|T=931,5 GB|F=120,5 GB|[OS]|Info=Windows 10 Pro|Type=64|[JAVA]|Info=1,8|[NETFR]|Info=4.8|"
    "[WINDOWSINSTALLER]|Info=5.0|[SQL]|[ARKSIGNER]|Info=0|[AKIS]|Info=1\r\n";

void InstallToolsDouble(const std::wstring& folder, const std::string& script_ini) {
  const std::wstring source = app::ExeFolder() + L"tools_double.exe";
  ASSERT_TRUE(CopyFileW(source.c_str(), (folder + L"tools.jar").c_str(), FALSE)) << "tools_double.exe is missing";
  WriteUtf8File(folder + L"tools_double.ini", script_ini);
}

void UseShortWaits(Tfrmsetup& wizard) {
  wizard.ReportSettleTime = std::chrono::milliseconds(200);
  wizard.DownloadStartDelay = std::chrono::milliseconds(200);
}

void WizardTest::SetUp() {
  folder = FreshTestFolder();
  app::SetProgramFolder(folder);
  SetJavaFolders(true, false);
  InstallToolsDouble(folder, kQuickReportScript);
  wizard = std::make_unique<Tfrmsetup>();
  wizard->Create();
  UseShortWaits(*wizard);
  wizard->Show();
}

void WizardTest::TearDown() {
  wizard.reset();
  app::SetProgramFolder(L"");
  PumpFor(10);
}

void WizardTest::Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
