// The companion tool's files, read only when whole, and the started tool kept in view: real files, a
// writer that holds its file open, and the companion double started through cmd as the wizard starts it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/tool_files.h"
#include "rules/tool_command.h"
#include "support/unattended_support.h"
#include "support/wizard_support.h"

namespace {

// A writer in another thread: writes the first part, holds the file open (read and write sharing, as a
// Java program opens it) for hold_ms, writes the rest, closes.
struct SlowWriter {
  std::wstring path;
  std::string first, rest;
  DWORD hold_ms;
  HANDLE opened;  // set once the first part is on disk
};

DWORD WINAPI SlowWriterThread(LPVOID parameter) {
  auto* writer = static_cast<SlowWriter*>(parameter);
  HANDLE file = CreateFileW(writer->path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) WriteFile(file, writer->first.data(), static_cast<DWORD>(writer->first.size()), &written, nullptr);
  SetEvent(writer->opened);
  Sleep(writer->hold_ms);
  if (file != INVALID_HANDLE_VALUE) {
    WriteFile(file, writer->rest.data(), static_cast<DWORD>(writer->rest.size()), &written, nullptr);
    CloseHandle(file);
  }
  return 0;
}

void AppendTo(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

constexpr char kFirstHalf[] = "[RAM]\r\nInfo=8 GB\r\n[CPU]\r\n";
constexpr char kSecondHalf[] = "Info=Intel\r\n[SQL]\r\nINSTANCE1=SQLEXPRESS\r\n";

class ToolFiles : public testing::Test {
 protected:
  void SetUp() override {
    folder = FreshTestFolder();
    app::SetProgramFolder(folder);
  }
  void TearDown() override { app::SetProgramFolder(L""); }
  std::wstring folder;
};

}  // namespace

TEST_F(ToolFiles, AFileIsReadOnlyWhenItsWriterHasClosedItAndItStayedTheSame) {
  const std::wstring path = folder + L"system.ini";
  const std::string whole = std::string(kFirstHalf) + kSecondHalf;
  const struct {
    const char* name;
    const char* before;                  // the file before the first look (nullptr: none)
    bool writer_holds_it;                // a writer holds it open, half written, through both looks
    const char* appended_between_looks;  // written (and closed again) between the two looks
    platform::ToolFileState state;
  } cases[] = {
      {"no file yet", nullptr, false, nullptr, platform::ToolFileState::kMissing},
      {"an empty file", "", false, nullptr, platform::ToolFileState::kEmpty},
      {"half written, writer still holds it", nullptr, true, nullptr, platform::ToolFileState::kBeingWritten},
      {"a writer that closes between its parts", kFirstHalf, false, kSecondHalf, platform::ToolFileState::kChanging},
      {"closed and unchanged", whole.c_str(), false, nullptr, platform::ToolFileState::kWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileIfExists(path);
    if (c.before) WriteUtf8File(path, c.before);
    SlowWriter writer{path, kFirstHalf, kSecondHalf, 3000, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = nullptr;
    if (c.writer_holds_it) {
      thread = CreateThread(nullptr, 0, &SlowWriterThread, &writer, 0, nullptr);
      ASSERT_NE(thread, nullptr);
      WaitForSingleObject(writer.opened, INFINITE);
    }
    int pauses = 0;
    const platform::ToolFile look = platform::ReadToolFileWhenWhole(path, 300, [&](unsigned ms) {
      ++pauses;
      if (c.appended_between_looks) AppendTo(path, c.appended_between_looks);
      Sleep(ms);
    });
    EXPECT_EQ(look.state, c.state) << app::WideToUtf8(platform::ToolFileStateText(look.state));
    EXPECT_EQ(look.bytes, c.state == platform::ToolFileState::kWhole ? whole : std::string());
    // Only a file found closed and holding something is looked at a second time.
    EXPECT_EQ(pauses, c.state == platform::ToolFileState::kWhole || c.state == platform::ToolFileState::kChanging);
    if (thread) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      // Once the writer has closed it, the same file is read whole.
      const platform::ToolFile after = platform::ReadToolFileWhenWhole(path, 100);
      EXPECT_EQ(after.state, platform::ToolFileState::kWhole);
      EXPECT_EQ(after.bytes, whole);
    }
    CloseHandle(writer.opened);
  }
}

// The companion double started as the wizard starts the tool: late, and writing its file in two halves
// two seconds apart while holding it open. The wait reads it once, whole, and the tool was started once.
TEST_F(ToolFiles, AReportOrResponseWrittenLateAndInTwoHalvesIsReadWholeFromOneStart) {
  const struct {
    const char* name;
    const char* script;
    std::wstring command;
    const wchar_t* file;
    std::string content;
  } cases[] = {
      {"report", "[report]\r\ndelay_ms=4000\r\nsplit_ms=2000\r\nencoding=ansi\r\n"
                 "content=[RAM]|Info=8 GB|[CPU]|Info=Intel|[SQL]|INSTANCE1=SQLEXPRESS\r\n",
       rules::ToolCommandLine(L"sistemgereksinim"), L"system.ini",
       "[RAM]\r\nInfo=8 GB\r\n[CPU]\r\nInfo=Intel\r\n[SQL]\r\nINSTANCE1=SQLEXPRESS\r\n"},
      {"response", "[component:Velmora]\r\ndelay_ms=1000\r\nsplit_ms=2000\r\nanswer=sonuc=OK|aciklama=kuruldu\r\n",
       rules::ToolCommandLine(L"Velmora"), L"Velmoracevap.ini", "sonuc=OK\r\naciklama=kuruldu\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallToolsDouble(folder, c.script);
    platform::DeleteFileIfExists(folder + L"tools_double.log");
    platform::ToolRun tool = platform::LaunchTool(c.command);
    ASSERT_TRUE(tool.Started());
    platform::ToolFileWait wait;
    wait.limit_ms = 60000;
    wait.poll_ms = 100;
    wait.settle_ms = 300;
    const platform::ToolWaitResult result = platform::WaitForToolFile(folder + c.file, &tool, wait);
    EXPECT_EQ(result.end, platform::ToolWaitEnd::kRead) << app::WideToUtf8(platform::ToolWaitEndText(result.end));
    EXPECT_EQ(result.file.bytes, c.content);
    const std::wstring starts = ToolStarts(folder);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), L'\n'), 1) << app::WideToUtf8(starts);
    // The tool is done once it has closed its file.
    EXPECT_TRUE(PumpUntil([&] { return tool.Ended(); }, 30000));
  }
}

TEST_F(ToolFiles, TheWaitEndsWhenTheToolHasEndedWithoutItsFile) {
  InstallToolsDouble(folder, "[report]\r\ndelay_ms=1500\r\nnever=1\r\n");
  // The launch does not wait for cmd here, so that the wait below sees the tool still running.
  const unsigned start_wait = platform::ToolStartWaitMs;
  platform::ToolStartWaitMs = 0;
  platform::ToolRun tool = platform::LaunchTool(rules::ToolCommandLine(L"sistemgereksinim"));
  platform::ToolStartWaitMs = start_wait;
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(tool.Tracked()) << "the job object holds cmd and what it starts";
  platform::ToolFileWait wait;
  wait.limit_ms = 600000;  // far beyond the test's own time: only the tool's end can end this wait
  wait.poll_ms = 100;
  wait.settle_ms = 100;
  bool seen_running = false;
  wait.stop = [&] {
    // cmd and the double it started are both held while the double still runs.
    if (tool.ActiveProcesses() >= 1) seen_running = true;
    return false;
  };
  const platform::ToolWaitResult result = platform::WaitForToolFile(folder + L"system.ini", &tool, wait);
  EXPECT_EQ(result.end, platform::ToolWaitEnd::kToolEnded) << app::WideToUtf8(platform::ToolWaitEndText(result.end));
  EXPECT_EQ(result.file.state, platform::ToolFileState::kMissing);
  EXPECT_TRUE(seen_running);
  EXPECT_EQ(tool.ActiveProcesses(), 0u);
}

// What cmd starts stays in the job: a program started from the batch file that outlives cmd (start
// without waiting) keeps the run alive until it ends.
TEST_F(ToolFiles, AProgramThatCmdStartedAndLeftKeepsTheRunAlive) {
  InstallToolsDouble(folder, "[report]\r\ndelay_ms=3000\r\ncontent=[RAM]|Info=1 GB\r\n");
  platform::WriteBatchFile(folder + L"tools.bat", L"start \"\" cmd /c tools.jar sistemgereksinim");
  platform::ToolRun tool = platform::StartBatchTracked(folder + L"tools.bat", folder);
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(tool.Tracked());
  // cmd ends at once; the double sleeps three seconds before it writes.
  ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(folder + L"tools_double.log"); }, 20000));
  EXPECT_FALSE(tool.Ended()) << "the started program was not counted";
  ASSERT_TRUE(PumpUntil([&] { return tool.Ended(); }, 30000));
  EXPECT_TRUE(platform::FileExists(folder + L"system.ini"));
}

TEST_F(ToolFiles, ARunThatCouldNotStartCountsAsEnded) {
  platform::ToolRun never;
  EXPECT_FALSE(never.Started());
  EXPECT_TRUE(never.Ended());
  // A path cmd would alter is not started.
  platform::ToolRun refused = platform::StartBatchTracked(folder + L"a%b%c.bat", folder);
  EXPECT_FALSE(refused.Started());
  EXPECT_EQ(refused.StartError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
  EXPECT_TRUE(refused.Ended());
}
