// How the batch files are started, read back from inside the started cmd, and what never reaches a
// batch line: a folder with a quote from the answer file or the folder browser.
#include <windows.h>

#include <algorithm>

#include "app/app.h"
#include "app/exit_codes.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/run_state.h"
#include "rules/tool_command.h"
#include "support/unattended_support.h"
#include "support/wizard_support.h"
#include "wizard/unattended.h"

namespace {

std::wstring SystemCmd() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\cmd.exe";
}

std::wstring FromOem(const std::string& bytes) {
  std::wstring text(bytes.size(), L'\0');
  text.resize(static_cast<size_t>(MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                      text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The hostile folder: were it written into tools.bat unquoted by its own quote, cmd would make a folder.
const std::wstring kMarker = L"C:\\velmora-tests\\injected";
const std::string kHostileFolder = "C:\\x\" & mkdir C:\\velmora-tests\\injected & \"";

class Launcher : public WizardTest {};

}  // namespace

TEST_F(Launcher, BatchFilesRunThroughTheSystemCmdWithoutAutoRunOrDelayedExpansion) {
  // Program folders a clinic may have: blanks, "&", "(", a single "%", Turkish letters where the OEM code
  // page has them.
  for (const std::wstring sub : {L"plain", L"Ar&Ge (x) 100%y"}) {
    SCOPED_TRACE(app::WideToUtf8(sub));
    const std::wstring program = folder + sub + L"\\";
    CreateDirectoryW(program.c_str(), nullptr);
    app::SetProgramFolder(program);
    InstallToolsDouble(program, "[default]\r\nnever=1\r\nrecord_parent=1\r\n");
    // The folder cmd runs in, as the tool sees it, and (through the companion double, which reads its
    // parent's command line) what the started cmd received.
    platform::LaunchTool(rules::ToolCommandLine(L"x"));
    ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(program + L"tools_double_parent.log"); }, 20000));
    const std::wstring received = app::Utf8ToWide(ReadBinaryFile(program + L"tools_double_parent.log"));
    const std::wstring expected = L"\"" + SystemCmd() + L"\" /d /v:off /c \"\"" + program + L"tools.bat\"\"";
    EXPECT_EQ(Lower(received), Lower(expected));
    EXPECT_EQ(platform::BatchCommandLine(program + L"tools.bat"), expected);
    // tools.bat names the tool by its full path, '%' doubled so that cmd hands it on as it is.
    EXPECT_EQ(FromOem(ReadBinaryFile(program + L"tools.bat")),
              rules::ToolBatchLine(program + L"tools.jar", L"\"x\"") + L"\r\n");
    const std::wstring starts = ToolStarts(program);
    // ToolStarts writes the program folder it is given as "<folder>": cmd ran in it.
    EXPECT_NE(starts.find(L"cwd=<folder>\targs=\"x\""), std::wstring::npos) << app::WideToUtf8(starts);
  }
}

TEST_F(Launcher, AFolderWithAQuoteNeverReachesABatchLine) {
  RemoveTree(kMarker + L"\\");
  InstallToolsDouble(folder, std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
  // From the answer file: refused when the file is read, before anything starts.
  WriteUtf8File(folder + L"cevap.ini", "[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nBilesenler=Velmora\r\n"
                                       "KurulumKlasoru=" + kHostileFolder + "\r\n");
  const auto reading = unattended::ReadAnswerFile(folder + L"cevap.ini");
  EXPECT_FALSE(reading.answers);
  EXPECT_NE(reading.error.find(L"KurulumKlasoru"), std::wstring::npos) << app::WideToUtf8(reading.error);
  EXPECT_NE(reading.error.find(L"çift tırnak"), std::wstring::npos) << app::WideToUtf8(reading.error);

  // Had the file been taken, the walk itself would stop at the folder: the pilot picks it through the
  // folder browser, which refuses it; only the report's command ever reaches the companion tool.
  rules::Answers answers;
  answers.components = std::vector<int>{0};
  answers.install_folder = app::Utf8ToWide(kHostileFolder);
  SetJavaFolders(true, false);
  unattended::UnattendedRun run(*wizard, answers);
  run.pilot_interval_ms = 50;
  run.Start(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return run.Finished(); }, 60000));
  EXPECT_EQ(run.ExitCode(), app::exit_code::kStopped) << app::WideToUtf8(run.Reason());
  EXPECT_NE(run.Reason().find(L"çift tırnak"), std::wstring::npos) << app::WideToUtf8(run.Reason());
  PumpFor(1000);
  const std::wstring starts = ToolStarts(folder);
  EXPECT_EQ(std::count(starts.begin(), starts.end(), L'\n'), 1) << app::WideToUtf8(starts);
  EXPECT_EQ(starts.find(L"mkdir"), std::wstring::npos);
  EXPECT_FALSE(platform::DirectoryExists(kMarker));

  // Had it passed the browser too, the install run refuses it before it writes tools.bat.
  platform::DeleteFileIfExists(folder + L"tools.bat");
  EXPECT_THROW(wizard->RunComponentSetup(L"Velmora", answers.install_folder, L""), velmora::Failure);
  EXPECT_FALSE(platform::FileExists(folder + L"tools.bat"));
  EXPECT_FALSE(platform::DirectoryExists(kMarker));
}

namespace {

// The file name of a running process's image, lower case; empty when it cannot be read.
std::wstring ImageName(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return L"";
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  const BOOL read = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!read) return L"";
  const std::wstring full(path, size);
  return Lower(full.substr(full.rfind(L'\\') + 1));
}

}  // namespace

// The processes of a started tool, as the run's state records them: cmd and the program its batch waits
// for (the installer double's helper, which runs until its release file is there), each with the start
// time Windows has for it; none once they have ended.
TEST_F(Launcher, AStartedToolNamesCmdAndWhatItStartedWithTheirStartTimes) {
  const std::wstring release = folder + L"birak.txt";
  SetEnvironmentVariableW(L"VELMORA_FAKE_INSTALLER_LINGER", release.c_str());
  const std::wstring script = folder + L"bekle.bat";
  platform::WriteBatchFile(script, L"\"" + app::ExeFolder() + L"fake_installer.exe\" --linger");
  platform::ToolRun run = platform::StartBatchTracked(script, folder);
  SetEnvironmentVariableW(L"VELMORA_FAKE_INSTALLER_LINGER", nullptr);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.Tracked());

  std::vector<rules::ProcessMark> marks;
  const auto names = [&] {
    std::vector<std::wstring> images;
    for (const rules::ProcessMark& mark : marks) images.push_back(ImageName(mark.id));
    std::sort(images.begin(), images.end());
    return images;
  };
  // Windows (and Wine) may add the console host of cmd to the job as well.
  const auto holds = [&](const std::vector<std::wstring>& images, const wchar_t* image) {
    return std::find(images.begin(), images.end(), image) != images.end();
  };
  std::vector<std::wstring> images;
  ASSERT_TRUE(PumpUntil([&] {
    marks = run.Processes();
    images = names();
    return holds(images, L"cmd.exe") && holds(images, L"fake_installer.exe");
  }, 30000)) << app::WideToUtf8(rules::ProcessMarksText(marks));
  for (const std::wstring& image : images)
    EXPECT_TRUE(image == L"cmd.exe" || image == L"fake_installer.exe" || image == L"conhost.exe") << app::WideToUtf8(image);
  for (const rules::ProcessMark& mark : marks) {
    EXPECT_EQ(mark.start, platform::ProcessStart(mark.id));
    EXPECT_TRUE(rules::TicksOfIsoUtc(mark.start)) << app::WideToUtf8(mark.start);
    EXPECT_TRUE(platform::ProcessAlive(mark.id, mark.start));
  }
  // As the state holds them and a rerun reads them back.
  EXPECT_EQ(rules::ProcessMarksFromText(rules::ProcessMarksText(marks)), marks);
  EXPECT_EQ(platform::ProcessesStillRunning(marks), marks);

  WriteUtf8File(release, "");
  ASSERT_TRUE(PumpUntil([&] { return run.Ended(); }, 60000));
  EXPECT_TRUE(run.Processes().empty());
  EXPECT_TRUE(platform::ProcessesStillRunning(marks).empty()) << "a rerun finds nothing left to wait for";
}
