// What the program refuses at its start, through the real exe where Wine can make the case (a UNC
// program folder through Wine's own UNC mapping, a token without the Administrators group), and through
// the readers' seams where it cannot (a drive letter that Windows maps to a network share).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/exit_codes.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "platform/start_checks.h"
#include "rules/start_checks.h"
#include "support/wizard_support.h"

namespace {

bool SaysRemote(const std::wstring& root) { return root == L"N:\\"; }

struct Readers {
  Readers() { platform::SetRemoteDriveReader(&SaysRemote); }
  ~Readers() {
    platform::SetRemoteDriveReader(nullptr);
    platform::SetElevatedForTests(-1);
  }
};

}  // namespace

TEST(StartChecks, ARemoteProgramFolderOrAnUnelevatedUnattendedRunIsRefusedBeforeAnythingStarts) {
  Readers readers;
  const struct {
    const char* name;
    const wchar_t* folder;
    bool unattended;
    bool elevated;
    const wchar_t* refusal;  // empty: the run goes on
    const wchar_t* logged;
  } cases[] = {
      {"local, interactive", L"C:\\Kurulum\\", false, true, L"", L""},
      {"local, unattended, elevated", L"C:\\Kurulum\\", true, true, L"", L""},
      {"local, interactive, not elevated: the wizard shows its own notice", L"C:\\Kurulum\\", false, false, L"", L""},
      {"local, unattended, not elevated", L"C:\\Kurulum\\", true, false, rules::kNotElevatedText, L"error 740"},
      {"mapped drive", L"N:\\kurulum\\", false, true, rules::kRemoteFolderText, L"network drive (N:\\)"},
      {"mapped drive, unattended", L"n:\\kurulum\\", true, true, rules::kRemoteFolderText, L"network drive (N:\\)"},
      {"UNC", L"\\\\127.0.0.1\\kurulum\\", false, true, rules::kRemoteFolderText, L"network path"},
      {"UNC, long form, unattended, not elevated", L"\\\\?\\UNC\\server\\kurulum\\", true, false,
       rules::kRemoteFolderText, L"network path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetElevatedForTests(c.elevated ? 1 : 0);
    std::wstring reason = L"unchanged";
    EXPECT_EQ(platform::StartRefusal(c.folder, c.unattended, &reason), c.refusal);
    EXPECT_NE(reason.find(c.logged), std::wstring::npos) << app::WideToUtf8(reason);
    if (!*c.refusal) {
      EXPECT_TRUE(reason.empty());
    }
  }
}

TEST(StartChecks, WindowsOwnReadersSayALocalFolderAndAnAdministratorUnderWine) {
  // Without the seams: the test's own folder is local, and Wine's user is an administrator, so the
  // program's other tests (unattended runs included) are not refused.
  EXPECT_EQ(platform::FolderPlaceOf(app::ExeFolder()), rules::FolderPlace::kLocal);
  EXPECT_EQ(platform::FolderPlaceOf(L"\\\\127.0.0.1\\kurulum\\"), rules::FolderPlace::kNetworkPath);
  EXPECT_TRUE(platform::RunsElevated());
}

namespace {

struct ProgramEnd {
  DWORD code = 12345;
  bool box_seen = false;
};

BOOL CALLBACK AnswerBoxes(HWND wnd, LPARAM data) {
  auto* end = reinterpret_cast<std::pair<DWORD, ProgramEnd*>*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(wnd, cls, 16);
  if (pid == end->first && IsWindowVisible(wnd) && wcscmp(cls, L"#32770") == 0) {
    end->second->box_seen = true;
    PostMessageW(wnd, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}

// The program started by its path from its folder (token: nullptr for the test's own), watched until it
// ends; a box it shows is answered.
ProgramEnd RunProgram(const std::wstring& exe, const std::wstring& folder, const std::wstring& arguments,
                      HANDLE token = nullptr) {
  ProgramEnd end;
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  const BOOL started =
      token ? CreateProcessAsUserW(token, exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.c_str(), &si, &pi)
            : CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi);
  if (!started) {
    ADD_FAILURE() << "the program did not start: error " << GetLastError();
    return end;
  }
  std::pair<DWORD, ProgramEnd*> watch{pi.dwProcessId, &end};
  for (int i = 0; i < 3000 && WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT; ++i)
    EnumWindows(&AnswerBoxes, reinterpret_cast<LPARAM>(&watch));
  GetExitCodeProcess(pi.hProcess, &end.code);
  if (end.code == STILL_ACTIVE) {
    ADD_FAILURE() << "the program did not end";
    TerminateProcess(pi.hProcess, 9);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return end;
}

// Wine reaches \\<server>\<share>\... through <prefix>\dosdevices\unc\<server>\<share>, a Linux link:
// \\127.0.0.1\velmora-tests comes to be C:\velmora-tests.
bool ShareTestFolders() {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  wchar_t prefix[1024] = {};
  if (!unix_name || !GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024)) return false;
  char* tests = unix_name(L"C:\\velmora-tests");
  if (!tests) return false;
  const std::wstring unc = std::wstring(prefix) + L"/dosdevices/unc/127.0.0.1";
  std::wstring command = L"/bin/sh -c \"mkdir -p '" + unc + L"' && ln -sfn '" + app::Utf8ToWide(tests) + L"' '" + unc +
                         L"/velmora-tests'\"";
  HeapFree(GetProcessHeap(), 0, tests);
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  return PumpUntil([] { return GetFileAttributesW(L"\\\\127.0.0.1\\velmora-tests") != INVALID_FILE_ATTRIBUTES; }, 10000);
}

// The test's own token without the Administrators group (kept for "deny" only), as a user's token under
// UAC is before elevation.
HANDLE TokenWithoutAdministrators() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators);
  SID_AND_ATTRIBUTES disable{administrators, 0};
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted)) restricted = nullptr;
  FreeSid(administrators);
  CloseHandle(own);
  return restricted;
}

}  // namespace

TEST(StartChecks, TheProgramStartedFromANetworkFolderOrUnattendedWithoutRightsEndsWith20AndSaysWhy) {
  SetJavaFolders(true, false);
  const std::wstring folder = FreshTestFolder();
  ASSERT_TRUE(CopyFileW((app::ExeFolder() + L"VelmoraSetup.exe").c_str(), (folder + L"VelmoraSetup.exe").c_str(), FALSE));
  InstallToolsDouble(folder, std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Yok\r\n");
  ASSERT_TRUE(ShareTestFolders()) << "Wine's UNC mapping could not be made";
  const std::wstring name = folder.substr(std::wstring(L"C:\\velmora-tests\\").size());
  const std::wstring unc = L"\\\\127.0.0.1\\velmora-tests\\" + name;
  ASSERT_TRUE(platform::FileExists(unc + L"VelmoraSetup.exe"));
  HANDLE limited = TokenWithoutAdministrators();
  ASSERT_NE(limited, nullptr);

  const struct {
    const char* name;
    std::wstring program_folder;
    const wchar_t* arguments;
    HANDLE token;
    DWORD code;
    bool box;
    const wchar_t* text;  // nullptr: not refused
  } cases[] = {
      {"UNC, interactive", unc, L"", nullptr, 20, true, rules::kRemoteFolderText},
      {"UNC, quiet", unc, L"/answers=cevap.ini /quiet", nullptr, 20, false, rules::kRemoteFolderText},
      {"local, unattended, without administrator rights", folder, L"/answers=cevap.ini /quiet", limited, 20, false,
       rules::kNotElevatedText},
      {"local, unattended, as administrator", folder, L"/answers=cevap.ini /quiet", nullptr, 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring log = folder + L"kurulum.log";
    platform::DeleteFileIfExists(log);
    platform::DeleteFileIfExists(folder + L"tools_double.log");
    const ProgramEnd end = RunProgram(c.program_folder + L"VelmoraSetup.exe", c.program_folder,
                                      std::wstring(c.arguments) + L" \"/log=" + log + L"\"", c.token);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.box_seen, c.box);
    const std::string text = ReadBinaryFile(log);
    if (c.text) {
      EXPECT_NE(text.find("Refused at start: "), std::string::npos) << text;
      EXPECT_NE(text.find(app::WideToUtf8(c.text)), std::string::npos) << text;
      EXPECT_NE(text.find("Exit code 20: "), std::string::npos) << text;
      EXPECT_FALSE(platform::FileExists(folder + L"tools_double.log")) << "the companion tool was started";
    } else {
      EXPECT_EQ(text.find("Refused at start: "), std::string::npos) << text;
      EXPECT_NE(text.find("Exit code 0: "), std::string::npos) << text;
    }
  }
  CloseHandle(limited);
}
