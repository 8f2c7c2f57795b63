// The unattended run on a machine without Java, through the HTTP test server: a package whose installer
// is refused ends the run with the Java code and starts nothing else; a good one is fetched, its installer
// started, and the run goes on once Java is there.
#include <windows.h>

#include "app/app.h"
#include "app/exit_codes.h"
#include "platform/files.h"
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

  // Runs the walk; when the Java installer has run, Java "appears" as its installer would make it.
  int Walk(std::wstring* reason) {
    WriteUtf8File(folder + L"cevap.ini",
                  "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\nBilesenler=Akis\r\nJavaIndir=Evet\r\n");
    const auto reading = unattended::ReadAnswerFile(folder + L"cevap.ini");
    EXPECT_TRUE(reading.answers);
    unattended::UnattendedRun run(*wizard, *reading.answers);
    run.pilot_interval_ms = 50;
    run.java_wait_ms = 30000;
    run.Start(nullptr);
    PumpUntil(
        [&] {
          if (platform::FileExists(folder + L"setup\\java\\installer_ran.txt")) SetJavaFolders(true, false);
          return run.Finished();
        },
        120000);
    *reason = run.Reason();
    return run.Finished() ? run.ExitCode() : -1;
  }

  std::unique_ptr<Tfrmsetup> wizard;
};

}  // namespace

TEST_F(UnattendedJava, ARefusedPackageEndsTheRunWithTheJavaCode) {
  for (const char* package : {"tampered-x64.zip", "unsigned-x64.zip"}) {
    SCOPED_TRACE(package);
    server->Script(std::string("body=") + package + "\n");
    std::wstring reason;
    EXPECT_EQ(Walk(&reason), app::exit_code::kJavaFailed);
    EXPECT_NE(reason.find(L"Java"), std::wstring::npos) << app::WideToUtf8(reason);
    EXPECT_EQ(wizard->ActivePageIndex(), 0);
    EXPECT_FALSE(platform::FileExists(folder + L"setup\\java\\installer_ran.txt"));
    EXPECT_FALSE(platform::FileExists(folder + L"tools_double.log")) << "the companion tool was started";
    if (std::string(package) == "tampered-x64.zip") {
      TearDown();
      SetUp();
    }
  }
}

TEST_F(UnattendedJava, AGoodPackageIsInstalledAndTheRunGoesOn) {
  server->Script("body=good-x64.zip\n");
  std::wstring reason;
  EXPECT_EQ(Walk(&reason), app::exit_code::kSuccess) << app::WideToUtf8(reason);
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  EXPECT_TRUE(platform::FileExists(folder + L"setup\\java\\installer_ran.txt"));
}
