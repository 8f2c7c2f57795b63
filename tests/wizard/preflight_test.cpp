// "/preflight" on a PC set up to pass or to fail: the real registry of the test prefix (a pending restart,
// the .jar association), the TDS test server standing in for the local instance, the companion-tool
// double writing the report; then the real exe with /quiet, which shows no window.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/app.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/odbc_session.h"
#include "platform/settings.h"
#include "rules/run_result.h"
#include "support/answers_support.h"
#include "support/jar_support.h"
#include "support/tds_support.h"
#include "support/wizard_support.h"
#include "wizard/preflight.h"

namespace {

constexpr REGSAM k64 = KEY_WOW64_64KEY;
const wchar_t kUpdate[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";

// A machine with only drive C and SQL Server 2019 installed: nothing is queued, the data step is checked.
const char kReport[] =
    "[report]\r\ndelay_ms=0\r\n"
    "content=[RAM]|Info=8 GB|[CPU]|Info=Intel Core i5|[EKRAN]|Info=1920x1080|[DISK1]|Name=C|T=237,5 GB|F=35,2 GB|"
    "[OS]|Info=Windows 10 Pro|Type=64|[JAVA]|Info=1,8|[NETFR]|Info=4.8|[WINDOWSINSTALLER]|Info=5.0|"
    "[SQL]|INSTANCE1=SQLEXPRESS|VERSION1=15.0.2000.5|VERSIONNAME1=SQL Server 2019|[ARKSIGNER]|Info=1|[AKIS]|Info=1\r\n";

// The PC's state the checks read, made for one case and taken out again. (Wine's association functions
// read the machine's classes, not the user's: the association goes under HKEY_CLASSES_ROOT.)
class PcState {
 public:
  PcState(bool jar_opens_with_java, bool restart_pending) {
    update_was_ = KeyThere(kUpdate);
    // Java as the prefix has it (a javaw.exe that exists), or nothing at all.
    if (jar_opens_with_java) {
      jar_.OpensWith(TestJavaCommand());
    } else {
      jar_.Remove();
    }
    if (restart_pending) {
      HKEY k = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUpdate, 0, nullptr, 0, KEY_WRITE | k64, nullptr, &k, nullptr);
      if (k) RegCloseKey(k);
    } else {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUpdate, k64, 0);
    }
  }
  ~PcState() {
    if (update_was_) {
      HKEY k = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUpdate, 0, nullptr, 0, KEY_WRITE | k64, nullptr, &k, nullptr);
      if (k) RegCloseKey(k);
    } else {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUpdate, k64, 0);
    }
  }
  PcState(const PcState&) = delete;
  PcState& operator=(const PcState&) = delete;

 private:
  static bool KeyThere(const wchar_t* key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | k64, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  JarAssociation jar_;
  bool update_was_ = false;
};

std::string TdsScript(int is_sysadmin) {
  return R"([{"match": "IS_SRVROLEMEMBER", "statements": [{"rows": {"columns": [["is_sysadmin", "int"]], "data": [[)" +
         std::to_string(is_sysadmin) +
         R"(]]}}]},
  {"match": "sys.master_files", "statements": [{"rows": {"columns": [["type_desc", "nvarchar", 60],
     ["physical_name", "nvarchar", 260]], "data": []}}]}])";
}

const rules::ResultStep* StepNamed(const rules::RunResult& result, const std::wstring& name) {
  for (const auto& step : result.steps)
    if (step.name == name) return &step;
  return nullptr;
}

}  // namespace

TEST(Preflight, APcSetUpToFailThreeWaysEndsWithTheFirstOnesCodeAndListsAllThree) {
  const std::string missing = DatabasePeersMissing();
  ASSERT_TRUE(missing.empty()) << missing;
  const std::wstring folder = FreshTestFolder();
  app::SetProgramFolder(folder);
  SetJavaFolders(true, false);
  InstallToolsDouble(folder, kReport);
  WriteUtf8File(folder + L"VelmoraSetup.ini", "[Database]\r\nLogin=velmora\r\nPassword=Gizli-1\r\n");
  platform::SetSettingsFile(folder + L"VelmoraSetup.ini");
  platform::RedirectLocalServer(TdsConnectionString());
  ScriptedAnswers answers;

  const struct {
    const char* name;
    bool jar_java, restart_pending;
    int is_sysadmin;
    int exit_code;
    std::vector<std::pair<std::wstring, std::string>> failed;  // step, cause
  } cases[] = {
      {"three faults", false, true, 0, 21,
       // With nothing to open a .jar the report cannot come: no instance is known, so SQL Server would be
       // queued; its Windows version is checked (the prefix says Windows 7) and the server role is not asked.
       {{L"preflight: jar_association", rules::cause::kJarAssociation},
        {L"preflight: inspection", rules::cause::kToolNotStarted},
        {L"preflight: windows_version", rules::cause::kWindowsVersion},
        {L"preflight: pending_restart", rules::cause::kRestartPending}}},
      {"only the server role", true, false, 0, 22, {{L"preflight: sysadmin", rules::cause::kNotSysadmin}}},
      {"all pass", true, false, 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PcState state(c.jar_java, c.restart_pending);
    SetTdsScript(TdsScript(c.is_sysadmin));
    const std::wstring log = folder + L"preflight.log";
    platform::DeleteFileIfExists(log);
    ASSERT_TRUE(app::log::Open(log));
    rules::CommandLine command;
    command.preflight = true;
    command.quiet = true;
    const int code = preflight::Run(command, L"1.0.0.1");
    app::log::Close();
    EXPECT_EQ(code, c.exit_code);
    EXPECT_TRUE(answers.boxes.empty()) << "a quiet preflight showed a box";

    const std::string text = ReadBinaryFile(log);
    const rules::RunResult result = rules::FromJson(ReadBinaryFile(rules::ResultPathForLog(log)));
    EXPECT_TRUE(result.preflight);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.log, L"preflight.log");
    size_t failed_steps = 0;
    for (const auto& step : result.steps) failed_steps += step.outcome == rules::StepResult::kFailed;
    EXPECT_EQ(failed_steps, c.failed.size()) << text;
    for (const auto& [step, cause] : c.failed) {
      const std::string name = app::WideToUtf8(step.substr(std::wstring(L"preflight: ").size()));
      EXPECT_NE(text.find("fails: " + name + ": "), std::string::npos) << name << "\n" << text;
      const rules::ResultStep* found = StepNamed(result, step);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->outcome, rules::StepResult::kFailed) << name;
      EXPECT_EQ(found->cause, cause) << name;
      EXPECT_FALSE(found->reason.empty()) << name;
    }
    // Checks that passed say so, each on its own line.
    for (const char* passed : {"ok: account: ", "ok: program_folder: ", "ok: tools_jar: ", "ok: space: "})
      EXPECT_NE(text.find(passed), std::string::npos) << passed << "\n" << text;
    // With nothing to open a .jar the tool cannot start: the report is not waited for.
    EXPECT_EQ(text.find("ok: inspection: ") != std::string::npos, c.jar_java) << text;
    if (c.exit_code == 0) EXPECT_NE(text.find("ok: database: database AHBS: "), std::string::npos) << text;
  }
  // Nothing of a setup was left behind: no request file, no shortcut, no data folder.
  EXPECT_FALSE(platform::DirectoryExists(L"C:\\VelmoraAHBS"));
  platform::RedirectLocalServer(L"");
  platform::SetSettingsFile(L"");
  app::SetProgramFolder(L"");
}

namespace {

BOOL CALLBACK SeeWindows(HWND wnd, LPARAM data) {
  auto* seen = reinterpret_cast<std::pair<DWORD, int>*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  if (pid == seen->first && IsWindowVisible(wnd)) {
    ++seen->second;
    PostMessageW(wnd, WM_COMMAND, IDOK, 0);  // a box is answered, so the process can end
  }
  return TRUE;
}

// The exe from its folder; counts the looks at which it had a visible window.
std::pair<DWORD, int> RunExe(const std::wstring& folder, const std::wstring& arguments) {
  const std::wstring exe = folder + L"VelmoraSetup.exe";
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
    return {12345, 0};
  std::pair<DWORD, int> seen{pi.dwProcessId, 0};
  for (int i = 0; i < 6000 && WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT; ++i)
    EnumWindows(&SeeWindows, reinterpret_cast<LPARAM>(&seen));
  DWORD code = 12345;
  GetExitCodeProcess(pi.hProcess, &code);
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 9);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {code, seen.second};
}

}  // namespace

TEST(Preflight, TheExeChecksABackupMachineQuietlyAndTellsItsFindingsInABoxOtherwise) {
  SetJavaFolders(true, false);
  const std::wstring folder = FreshTestFolder();
  ASSERT_TRUE(CopyFileW((app::ExeFolder() + L"VelmoraSetup.exe").c_str(), (folder + L"VelmoraSetup.exe").c_str(), FALSE));
  InstallToolsDouble(folder, kReport);
  WriteUtf8File(folder + L"VelmoraSetup.ini", "[Database]\r\nLogin=velmora\r\nPassword=Gizli-1\r\n");
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Yok\r\n");
  const struct {
    const char* name;
    bool jar_java;
    const wchar_t* arguments;
    DWORD code;
    bool window;
  } cases[] = {
      {"passes, quiet", true, L"/preflight /answers=cevap.ini /quiet", 0, false},
      {"no .jar association, quiet", false, L"/preflight /answers=cevap.ini /quiet", 21, false},
      {"no .jar association, a person looks", false, L"/preflight /answers=cevap.ini", 21, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PcState state(c.jar_java, false);
    const std::wstring log = folder + L"on-denetim.log";
    platform::DeleteFileIfExists(log);
    const auto [code, windows] = RunExe(folder, std::wstring(c.arguments) + L" \"/log=" + log + L"\"");
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(windows > 0, c.window);
    const std::string text = ReadBinaryFile(log);
    EXPECT_NE(text.find("ok: answer_file: accepted: "), std::string::npos) << text;
    EXPECT_NE(text.find("sysadmin: not checked: a backup machine"), std::string::npos) << text;
    EXPECT_NE(text.find("Exit code " + std::to_string(c.code)), std::string::npos) << text;
    const rules::RunResult result = rules::FromJson(ReadBinaryFile(folder + L"on-denetim.json"));
    EXPECT_EQ(result.exit_code, static_cast<int>(c.code));
  }
  // A preflight starts no component: the tool was asked for its report only.
  const std::string starts = ReadBinaryFile(folder + L"tools_double.log");
  EXPECT_NE(starts.find("sistemgereksinim"), std::string::npos) << starts;
  for (size_t begin = 0; begin < starts.size();) {
    size_t end = starts.find('\n', begin);
    if (end == std::string::npos) end = starts.size();
    const std::string line = starts.substr(begin, end - begin);
    if (line.find("args=") != std::string::npos) EXPECT_NE(line.find("sistemgereksinim"), std::string::npos) << line;
    begin = end + 1;
  }
}
