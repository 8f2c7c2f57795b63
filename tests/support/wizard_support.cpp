#include "support/wizard_support.h"

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <fstream>

#include "app/app.h"
#include "app/state_keeper.h"
#include "platform/files.h"
#include "platform/run_state.h"
#include "platform/safe_folder.h"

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

std::string Utf16WithMark(const std::wstring& text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const wchar_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target) {
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */) &&
      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return false;
  char* unix_target = unix_name(target.c_str());
  // The link does not exist yet: name its folder and add the last step.
  const size_t cut = link.find_last_of(L'\\');
  char* unix_folder = unix_name(link.substr(0, cut).c_str());
  if (!unix_target || !unix_folder) return false;
  const std::wstring arguments = L"ln -sfn \"" + app::Utf8ToWide(unix_target) + L"\" \"" + app::Utf8ToWide(unix_folder) +
                                 L"/" + link.substr(cut + 1) + L"\"";
  HeapFree(GetProcessHeap(), 0, unix_target);
  HeapFree(GetProcessHeap(), 0, unix_folder);
  std::wstring command = arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  // A Linux program gives no handle to wait on: look for the link.
  for (int i = 0; i < 200; ++i) {
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(25);
  }
  return false;
}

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

void ForgetRunState() {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VelmoraAHBS\\Setup", KEY_WOW64_64KEY, 0);
}

EarlierRunAtWork::EarlierRunAtWork(const std::wstring& release) : release_(release) {
  const std::wstring exe = app::ExeFolder() + L"fake_installer.exe";
  std::wstring command = L"\"" + exe + L"\" --linger";
  SetEnvironmentVariableW(L"VELMORA_FAKE_INSTALLER_LINGER", release.c_str());
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &si, &child);
  SetEnvironmentVariableW(L"VELMORA_FAKE_INSTALLER_LINGER", nullptr);
  if (!started) return;
  CloseHandle(child.hThread);
  process_ = child.hProcess;
  id_ = child.dwProcessId;
  rules::RunState earlier;
  earlier.running_processes = {{id_, platform::ProcessStart(id_)}};
  platform::SetElevatedForTests(1);
  EXPECT_TRUE(platform::WriteRunState(earlier));
  app::RunStateKeeper().Enable();
}

EarlierRunAtWork::~EarlierRunAtWork() {
  Release();
  if (process_) CloseHandle(process_);
  app::RunStateKeeper().Disable();
  platform::SetElevatedForTests(-1);
  ForgetRunState();
}

bool EarlierRunAtWork::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void EarlierRunAtWork::Release() {
  if (!process_) return;
  WriteUtf8File(release_, "");
  WaitForSingleObject(process_, 30000);
}

void WizardTest::SetUp() {
  ForgetRunState();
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
