// The run's state in the registry as a 32-bit program in a 64-bit Windows writes it, the process checks a
// rerun makes, and the real exe's "/detect" and its "/log=" that keeps earlier runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include "base/program_folder.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/run_state.h"
#include "platform/safe_folder.h"
#include "support/wizard_support.h"

namespace {

// Both registry views are cleared, and the result of each delete is ignored, so a key that is
// absent in either view is not an error.
void RemoveStateKey() {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, platform::kRunStateKey, view, 0);
}

// Opens the key read-only in the given view only. True means the key exists there, and the handle
// is closed at once.
bool StateKeyIn(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, platform::kRunStateKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Every test starts and ends without a state, so that no other test meets one it did not write.
class RunStateKey : public testing::Test {
 protected:
  // Each test starts with no key in either view and with writes allowed, so a key left behind by
  // an earlier test cannot change what ReadRunState returns.
  void SetUp() override {
    RemoveStateKey();
    platform::SetElevatedForTests(1);
  }
  void TearDown() override {
    RemoveStateKey();
    platform::SetElevatedForTests(-1);
  }
};

// Builds a state with every step marked done at the current time. Its last-run fields point at
// this process with exit code 0. The detect test treats this state plus the product exe as an
// install.
rules::RunState CompleteState(const std::wstring& install_folder) {
  rules::RunState state;
  state.version = L"1.0.0.1";
  state.install_folder = install_folder;
  state.machine_type = 0;
  state.user_type = 0;
  const rules::StepMark done{rules::StepState::kDone, platform::UtcNow()};
  state.components[0] = done;
  state.data = state.login = state.shortcut = done;
  state.database_name = L"VelmoraDB";
  state.last_run_start = platform::ThisProcessStart();
  state.last_run_process_id = GetCurrentProcessId();
  state.last_run_exit_code = 0;
  state.last_run_log = L"C:\\Kayıt\\velmora.log";
  return state;
}

}  // namespace

// Without WOW64 the explicit 32-bit and 64-bit views would name the same place, and the
// Wow6432Node check below would prove nothing.
TEST_F(RunStateKey, WrittenInThe64BitViewReadBackAndNotUnderWow6432Node) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  ASSERT_TRUE(wow64) << "the test runs as a 32-bit program on a 64-bit Windows, as the setup does";

  // States are compared through ToRegistryValues, so an empty key must read back as a
  // default-constructed state.
  EXPECT_EQ(rules::ToRegistryValues(platform::ReadRunState()), rules::ToRegistryValues({})) << "no state yet";
  rules::RunState state = CompleteState(L"D:\\VelmoraAHBS");
  // This shapes a run in progress: no exit code yet, a current step, and this process recorded
  // with its own start time.
  state.running = true;
  state.last_run_exit_code.reset();
  state.current_step = L"Velmora";
  state.running_processes = {{GetCurrentProcessId(), platform::ThisProcessStart()}};
  ASSERT_TRUE(platform::WriteRunState(state));
  EXPECT_EQ(rules::ToRegistryValues(platform::ReadRunState()), rules::ToRegistryValues(state));
  EXPECT_TRUE(StateKeyIn(KEY_WOW64_64KEY));
  EXPECT_FALSE(StateKeyIn(KEY_WOW64_32KEY)) << "the state went to Wow6432Node, where 64-bit tools do not look";

  // As a deployment tool's registry rule reads it: plain types under the documented names.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, platform::kRunStateKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                          &key),
            ERROR_SUCCESS);
  // The 7 is chosen so that a read that fills nothing leaves it in place, and the check for 1 then
  // fails.
  DWORD running = 7, size = sizeof running;
  EXPECT_EQ(RegGetValueW(key, nullptr, L"Running", RRF_RT_REG_DWORD, nullptr, &running, &size), ERROR_SUCCESS);
  EXPECT_EQ(running, 1u);
  // RegGetValueW takes the size in bytes. Sixty-four wide characters give 128.
  wchar_t text[64] = {};
  size = sizeof text;
  EXPECT_EQ(RegGetValueW(key, nullptr, L"Component.Velmora", RRF_RT_REG_SZ, nullptr, text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, L"done");

  // The run ends: its exit code appears, and what it no longer holds leaves the key; a value of a later
  // version of the program beside ours is left alone.
  const DWORD later = 5;
  // This value is not part of RunState. The write below must leave it in place while it removes
  // CurrentStep.
  RegSetValueExW(key, L"LaterVersionValue", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&later), sizeof later);
  state.running = false;
  state.last_run_exit_code = 21;
  state.current_step.clear();
  state.running_processes.clear();
  ASSERT_TRUE(platform::WriteRunState(state));
  const rules::RunState read = platform::ReadRunState();
  EXPECT_EQ(rules::ToRegistryValues(read), rules::ToRegistryValues(state));
  EXPECT_EQ(read.last_run_exit_code, 21u);
  EXPECT_TRUE(read.current_step.empty());
  size = sizeof running;
  EXPECT_EQ(RegGetValueW(key, nullptr, L"LaterVersionValue", RRF_RT_REG_DWORD, nullptr, &running, &size), ERROR_SUCCESS);
  // With RRF_RT_ANY and null buffers, the call only tests whether the value exists.
  // ERROR_FILE_NOT_FOUND shows that the cleared step was deleted, not written empty.
  EXPECT_EQ(RegGetValueW(key, nullptr, L"CurrentStep", RRF_RT_ANY, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND)
      << "a value the state no longer holds stays in the key";
  RegCloseKey(key);
}

// The first write runs while elevated. Once the run is marked not elevated, the write of another
// folder must fail, and the read still returns the first folder.
TEST_F(RunStateKey, ARunThatIsNotElevatedReadsTheStateButNeverWritesIt) {
  ASSERT_TRUE(platform::WriteRunState(CompleteState(L"D:\\VelmoraAHBS")));
  platform::SetElevatedForTests(0);
  rules::RunState changed = CompleteState(L"E:\\Baska");
  EXPECT_FALSE(platform::WriteRunState(changed));
  EXPECT_EQ(platform::ReadRunState().install_folder, L"D:\\VelmoraAHBS");
}

TEST(ProcessCheck, ARecordedProcessIsAliveOnlyWhileRunningAndWithItsOwnStartTime) {
  // A process of ours that has ended (its handle still held, as a killed installer's may be).
  const std::wstring cmd = L"C:\\windows\\system32\\cmd.exe";
  // cmd ends at once with code 3. The wait of up to 30 seconds guarantees it has exited before its
  // times are read.
  std::wstring command = L"\"" + cmd + L"\" /c exit 3";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(cmd.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(pi.hProcess, &created, &exited, &kernel, &user));
  // FILETIME splits one 64-bit count of 100-nanosecond ticks into two halves. Here it is joined
  // back together before it is formatted.
  const std::wstring ended_start =
      rules::IsoUtc((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime, true);

  const std::wstring mine = platform::ThisProcessStart();
  ASSERT_FALSE(mine.empty());
  // One second is 10,000,000 ticks. ticks + 1 is a start 100 ns later. ticks / 10000000 * 10000000
  // drops the fraction, so ...1234567 becomes ...0000000. That start matches only if this process
  // began on an exact second, which shows that the comparison is exact, not rounded.
  const std::uint64_t ticks = *rules::TicksOfIsoUtc(mine);
  const struct {
    const char* what;
    std::uint32_t id;
    std::wstring start;
    bool alive;
  } cases[] = {
      {"this process", GetCurrentProcessId(), mine, true},
      {"its id, another start: the id was reused", GetCurrentProcessId(), rules::IsoUtc(ticks + 1, true), false},
      {"its id, the start to the second only", GetCurrentProcessId(), rules::IsoUtc(ticks / 10000000 * 10000000, true),
       ticks % 10000000 == 0},
      {"a process that ended", pi.dwProcessId, ended_start, false},
      {"no start recorded", GetCurrentProcessId(), L"", false},
      {"id 0", 0, mine, false},
  };
  // SCOPED_TRACE puts the case's name on any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ProcessAlive(c.id, c.start), c.alive);
  }
  // What a rerun waits for: only the marks whose process is still the one recorded.
  const std::vector<rules::ProcessMark> recorded = {
      {pi.dwProcessId, ended_start}, {GetCurrentProcessId(), mine}, {GetCurrentProcessId(), rules::IsoUtc(ticks + 1, true)}};
  // Of the three marks, only the one with this process's id and its true start time is kept. The
  // ended process and the id with a shifted start are dropped.
  EXPECT_EQ(platform::ProcessesStillRunning(recorded), (std::vector<rules::ProcessMark>{{GetCurrentProcessId(), mine}}));
  // The handles are closed only now. While a handle is held, the ended process's id is not reused,
  // so its case cannot meet an unrelated live process.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

namespace {

struct ExeRun {
  // 12345 stays as the result if the process never starts, so no case expecting 0 or 1 can pass by
  // accident.
  DWORD exit_code = 12345;
  bool window_seen = false;
};

// The LPARAM carries the watched process id and a flag. Any visible top-level window of that
// process sets the flag. Returning TRUE lets the enumeration go on.
BOOL CALLBACK NoteVisibleWindow(HWND wnd, LPARAM data) {
  auto* run = reinterpret_cast<std::pair<DWORD, bool>*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  if (pid == run->first && IsWindowVisible(wnd)) run->second = true;
  return TRUE;
}

// The exe copied into folder, started there with the arguments, watched until it ends.
ExeRun RunSetup(const std::wstring& folder, const std::wstring& arguments) {
  ExeRun run;
  const std::wstring exe = folder + L"VelmoraSetup.exe";
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  // The copied folder is also the current directory, so relative arguments such as yok.ini are
  // looked up there.
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    ADD_FAILURE() << "the program did not start";
    return run;
  }
  std::pair<DWORD, bool> seen{pi.dwProcessId, false};
  // This polls every 20 ms, up to 3000 times (about 60 seconds), and scans the windows after each
  // wait that times out.
  for (int i = 0; i < 3000 && WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT; ++i)
    EnumWindows(&NoteVisibleWindow, reinterpret_cast<LPARAM>(&seen));
  GetExitCodeProcess(pi.hProcess, &run.exit_code);
  // STILL_ACTIVE means the loop gave up before the exit. The process is then killed so it cannot
  // outlive the test or hold the folder.
  if (run.exit_code == STILL_ACTIVE) {
    ADD_FAILURE() << "the program did not end in time";
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  run.window_seen = seen.second;
  return run;
}

std::wstring FolderWithExe() {
  const std::wstring folder = FreshTestFolder();
  // The exe built beside the test is copied into a fresh folder. FALSE lets the copy overwrite an
  // existing file.
  EXPECT_TRUE(CopyFileW((app::ExeFolder() + L"VelmoraSetup.exe").c_str(), (folder + L"VelmoraSetup.exe").c_str(), FALSE));
  return folder;
}

// The logs at the default place (%TEMP%\VelmoraSetup_*.log).
int DefaultPlaceLogs() {
  wchar_t temp[MAX_PATH + 1] = {};
  // MAX_PATH + 1 characters fit the longest path GetTempPathW returns, which ends in a backslash
  // and so can be joined directly to the pattern.
  GetTempPathW(MAX_PATH + 1, temp);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((std::wstring(temp) + L"VelmoraSetup_*.log").c_str(), &found);
  // No match returns INVALID_HANDLE_VALUE, which means zero logs, not an error.
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do ++count;
  while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search restarts one character after each hit, so overlapping matches count: "aa" occurs 3
  // times in "aaaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(RunStateKey, DetectSaysOneBeforeAndZeroOnceTheStateAndTheProductAreThere) {
  const std::wstring folder = FolderWithExe();
  const std::wstring install = folder + L"Kurulum Klasörü";
  const std::wstring product = rules::ProductExePath(install);
  const struct {
    const char* what;
    bool write_state;
    bool backup_machine_without_data;
    bool product_exe;
    DWORD code;
  } cases[] = {
      {"nothing on the PC", false, false, false, 1},
      {"the product's exe, no state", false, false, true, 1},
      {"a complete state, the exe missing", true, false, false, 1},
      {"a complete state and the exe", true, false, true, 0},
      {"a backup machine: no data step needed", true, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The key and the install folder are reset in every case, so each case sees only the state and
    // files it sets up.
    RemoveStateKey();
    if (c.write_state) {
      rules::RunState state = CompleteState(install);
      // Machine type 1 with the data step cleared must still count as installed.
      if (c.backup_machine_without_data) state.machine_type = 1, state.data = {};
      ASSERT_TRUE(platform::WriteRunState(state));
    }
    RemoveTree(install);
    if (c.product_exe) {
      ASSERT_TRUE(SHCreateDirectoryExW(nullptr, (install + L"\\Source").c_str(), nullptr) == ERROR_SUCCESS);
      // A two-byte file is enough here; the exit code comes from the state plus the file being
      // present.
      WriteUtf8File(product, "MZ");
    }
    // /detect must write no default log. This is checked by comparing counts before and after each
    // run, since other runs may already have left logs.
    const int logs_before = DefaultPlaceLogs();
    const ExeRun run = RunSetup(folder, L"/detect");
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_FALSE(run.window_seen);
    EXPECT_EQ(DefaultPlaceLogs(), logs_before) << "/detect wrote a log";
  }
  // A state that says the product failed is not installed, whatever files are there.
  rules::RunState failed = CompleteState(install);
  // Only component 0 is marked failed; the files from the last loop case are still there.
  failed.components[0].state = rules::StepState::kFailed;
  ASSERT_TRUE(platform::WriteRunState(failed));
  EXPECT_EQ(RunSetup(folder, L"/detect").exit_code, 1u);
}

TEST(ProgramLog, ALogFileNamedTwiceKeepsEveryRun) {
  // A retry with the same /log= after a failed run: the failed run's lines stay, and each run starts after
  // a separator with its own header. The runs end at once (an answer file that is not there).
  const std::wstring folder = FolderWithExe();
  const std::wstring log = folder + L"kayıt\\velmora.log";
  const std::wstring arguments = L"/answers=yok.ini /quiet \"/log=" + log + L"\"";
  // A missing answer file makes the run end with code 20 before it installs anything.
  EXPECT_EQ(RunSetup(folder, arguments).exit_code, 20u);
  const std::string first = ReadBinaryFile(log);
  ASSERT_NE(first.find("Exit code 20"), std::string::npos) << first;
  EXPECT_EQ(RunSetup(folder, arguments).exit_code, 20u);
  const std::string both = ReadBinaryFile(log);
  EXPECT_EQ(both.substr(0, first.size()), first) << "the first run's log was changed";
  // rfind from the end returns the last byte-order mark. Position 0 means the second run added
  // none.
  EXPECT_EQ(both.rfind("\xEF\xBB\xBF", std::string::npos), 0u) << "one byte-order mark, at the start";
  EXPECT_EQ(Count(both, "Log started "), 2u) << both;
  EXPECT_EQ(Count(both, "Exit code 20"), 2u) << both;
  const std::string rest = both.substr(first.size());
  // The appended part must begin with a line break and then the separator, so the old last line
  // stays whole.
  EXPECT_EQ(rest.find("\r\n====="), 0u) << rest;
  EXPECT_LT(rest.find("=\r\n"), rest.find("Log started ")) << "the separator comes before the new run's header";

  // A file that is there but empty is a new log: it gets its byte-order mark.
  const std::wstring empty = folder + L"bos.log";
  // A file of zero bytes is treated as new: it gets the byte-order mark and no separator.
  WriteUtf8File(empty, "");
  EXPECT_EQ(RunSetup(folder, L"/answers=yok.ini /quiet \"/log=" + empty + L"\"").exit_code, 20u);
  const std::string fresh = ReadBinaryFile(empty);
  EXPECT_EQ(fresh.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(fresh.find("====="), std::string::npos);
}
