// The unattended run on a machine without Java, through the HTTP test server: a package whose installer
// is refused ends the run with the Java code and starts nothing else; a good one is fetched, its installer
// started, and the run goes on once Java is there.
#include <windows.h>

#include "app/app.h"
#include "app/exit_codes.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "support/download_support.h"
#include "support/wizard_support.h"
#include "wizard/setup_window.h"
#include "wizard/unattended.h"

namespace {

class UnattendedJava : public DownloadTest {
 public:
  static void SetUpTestSuite() { TrustTestRoot(); }
  void SetUp() override {
    DownloadTest::SetUp();
    InstallToolsDouble(folder, std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n");
    SetJavaFolders(false, false);
    wizard = std::make_unique<Tfrmsetup>();
    wizard->Create();
    UseShortWaits(*wizard);
    wizard->Show();
  }
  void TearDown() override {
    wizard.reset();
    SetJavaFolders(true, false);
    DownloadTest::TearDown();
  }

  // Runs the walk; when the Java installer has run, Java "appears" as its installer would make it (unless
  // java_appears is false).
  int Walk(std::wstring* reason, bool java_appears = true, int java_wait_ms = 30000) {
    WriteUtf8File(folder + L"cevap.ini",
                  "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Akis\r\nJavaIndir=Evet\r\n");
    const auto reading = unattended::ReadAnswerFile(folder + L"cevap.ini");
    EXPECT_TRUE(reading.answers);
    unattended::UnattendedRun run(*wizard, *reading.answers);
    run.pilot_interval_ms = 50;
    run.java_wait_ms = java_wait_ms;
    run.Start(nullptr);
    PumpUntil(
        [&] {
          if (java_appears && InstallerRan()) SetJavaFolders(true, false);
          return run.Finished();
        },
        120000);
    *reason = run.Reason();
    return run.Finished() ? run.ExitCode() : -1;
  }

  // What the installer recorded when it ran from a folder a fetch unpacked into; empty when it never ran.
  static std::string InstallerRecord() {
    const std::wstring parent = platform::RunFolderParent();
    for (const std::wstring& name : platform::FoldersStartingWith(parent, L"VelmoraSetup-java-")) {
      const std::wstring ran = parent + L"\\" + name + L"\\installer_ran.txt";
      if (!platform::FileExists(ran)) continue;
      try {
        return ReadBinaryFile(ran) + " ";
      } catch (const velmora::Failure&) {
        return "";  // the installer still writes it
      }
    }
    return "";
  }
  static bool InstallerRan() { return !InstallerRecord().empty(); }

  std::unique_ptr<Tfrmsetup> wizard;
};

}  // namespace

TEST_F(UnattendedJava, ARefusedPackageEndsTheRunWithTheJavaCode) {
  for (const char* package : {"tampered-x64.zip", "unsigned-x64.zip"}) {
    SCOPED_TRACE(package);
    ServePinned(package);
    std::wstring reason;
    EXPECT_EQ(Walk(&reason), app::exit_code::kJavaFailed);
    EXPECT_NE(reason.find(L"Java"), std::wstring::npos) << app::WideToUtf8(reason);
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    EXPECT_FALSE(InstallerRan());
    EXPECT_FALSE(platform::FileExists(folder + L"tools_double.log")) << "the companion tool was started";
    if (std::string(package) == "tampered-x64.zip") {
      TearDown();
      SetUp();
    }
  }
}

TEST_F(UnattendedJava, AGoodPackageIsInstalledAndTheRunGoesOn) {
  ServePinned("good-x64.zip");
  std::wstring reason;
  EXPECT_EQ(Walk(&reason), app::exit_code::kSuccess) << app::WideToUtf8(reason);
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  // The installer was given its silent switch ([Download] SilentArgs unset: "/s").
  const std::string ran = InstallerRecord();
  EXPECT_NE(ran.find("\" /s"), std::string::npos) << ran;
}

TEST_F(UnattendedJava, AnInstallerThatLeavesNoJavaEndsTheRunAndTheLogSaysItHasEnded) {
  ServePinned("good-x64.zip");
  std::wstring reason;
  EXPECT_EQ(Walk(&reason, false, 3000), app::exit_code::kJavaFailed) << app::WideToUtf8(reason);
  EXPECT_TRUE(InstallerRan());
  EXPECT_NE(reason.find(L"the installer has ended"), std::wstring::npos) << app::WideToUtf8(reason);
}
