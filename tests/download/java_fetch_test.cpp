// The Java fetch end to end: real HTTP server, real zip packages, real signed (and refused) installers,
// java.bat started through the shell.
#include <windows.h>

#include "app/app.h"
#include "app/controls.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

class JavaFetch : public DownloadTest {
 public:
  static void SetUpTestSuite() { TrustTestRoot(); }

  std::wstring Java() const { return folder + L"setup\\java\\"; }
  std::wstring Installer(const wchar_t* width = L"x64") const {
    return Java() + L"jre-7u60-windows-" + width + L".exe";
  }
  bool InstallerRan(int wait_ms) {
    return PumpUntil([&] { return platform::FileExists(Java() + L"installer_ran.txt"); }, wait_ms);
  }
  // Nothing of a hostile entry may land outside the unpack folder.
  void ExpectNothingOutside() {
    for (const std::wstring& path : {folder + L"x.exe", folder + L"y.exe", folder + L"setup\\x.exe",
                                     folder + L"setup\\y.exe", std::wstring(L"C:\\x.exe"), std::wstring(L"C:\\y.exe"),
                                     std::wstring(L"C:\\velmora-tests\\x.exe"), folder + L"a"})
      EXPECT_FALSE(platform::FileExists(path)) << app::WideToUtf8(path);
  }
};

std::string OemLine(const std::wstring& text) { return platform::EncodeText(text, CP_OEMCP) + "\r\n"; }

}  // namespace

TEST_F(JavaFetch, GoodPackageIsUnpackedFlatCheckedAndStarted) {
  server->Script("body=good-x64.zip\nchunk=16384\n");
  platform::CreateDir(folder + L"setup");
  platform::CreateDir(Java());
  platform::WriteFileBytes(Java() + L"readme.txt", "old readme");
  platform::WriteFileBytes(Java() + L"java.bat", "old script\r\n");

  window->prcd_javaguncelle(L"64");

  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(answers.boxes.empty());
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"path\": \"/download/Kurulumlar/Setup/jre-7u60-windows-x64.zip\""), std::string::npos);
  // Flat: bare names, no folders restored, the same-name file replaced.
  EXPECT_EQ(platform::ReadFileBytes(Installer()), platform::ReadFileBytes(server->control + L"signed.exe"));
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"lib.dll"), "library bytes");
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"readme.txt"), "new readme\r\n");
  EXPECT_FALSE(platform::DirectoryExists(Java() + L"jre"));
  // One line, the bare path, CR LF, no byte-order mark.
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), OemLine(Installer()));
  EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, InstallerInsideFoldersAndTurkishProgramFolderStillRuns) {
  // A program folder with blanks and Turkish letters: the script carries them in the OEM code page.
  folder = folder + L"Kurulum Ğüş\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  app::SetProgramFolder(folder);
  server->Script("body=nested-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  bool lossless = false;
  platform::EncodeText(Installer(), CP_OEMCP, &lossless);
  if (lossless) {
    EXPECT_EQ(window->FetchOutcome, L"");
    // The blank in the folder makes the line quoted: cmd would run "C:\...\Kurulum" otherwise.
    EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), OemLine(L"\"" + Installer() + L"\""));
    EXPECT_TRUE(InstallerRan(20000));
  } else {
    // An OEM code page without these letters (437 in the default locale): refused and told, not garbled.
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(Contains(answers.boxes[0].text, L"Java kurulumu başlatılamadı")) << app::WideToUtf8(answers.boxes[0].text);
    EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
  }
}

TEST_F(JavaFetch, WidthChoosesThePackage) {
  struct Case {
    const wchar_t* bits;
    const char* package;
  } cases[] = {{L"64", "jre-7u60-windows-x64.zip"},
               {L"32", "jre-7u60-windows-i586.zip"},
               {L"", "jre-7u60-windows-i586.zip"},
               {L"64 ", "jre-7u60-windows-i586.zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.bits));
    server->Script("status=404\nbody=\n");
    window->prcd_javaguncelle(c.bits);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(std::string("/download/Kurulumlar/Setup/") + c.package), std::string::npos);
  }
}

TEST_F(JavaFetch, RefusedPackagesAreNeverStarted) {
  struct Case {
    const char* name;
    std::string scenario;
    const wchar_t* told;  // part of the error box text; nullptr: ends silently
    bool package_stays;
    int port = -1;
  } cases[] = {
      {"404", "status=404\nbody=\n", L"Java indirilemedi: Sunucu HTTP 404", false},
      {"500", "status=500\nbody=\n", L"Java indirilemedi: Sunucu HTTP 500", false},
      {"302", "status=302\nlocation=http://example.invalid/x.zip\nbody=\n", L"yönlendirdi", false},
      {"refused", "", L"Java indirilemedi: Sunucuya bağlanılamadı", false, UnusedPort()},
      {"reset", "body=good-x64.zip\nchunk=1000\nreset_after=5000\n", L"Java indirilemedi", false},
      {"cut short", "body=good-x64.zip\ncut_after=5000\n", L"bağlantı erken kapandı", false},
      {"unsigned", "body=unsigned-x64.zip\n", L"imzalanmamış", false},
      {"tampered", "body=tampered-x64.zip\n", L"güvenli bulunmadığı", false},
      {"untrusted root", "body=untrusted-x64.zip\n", L"güvenli bulunmadığı", false},
      {"no installer", "body=noinstaller-x64.zip\n", L"dosya bulunamadı", false},
      {"corrupt zip", "body=corrupt-x64.zip\n", nullptr, true},
      {"not a zip", "body=notzip-x64.zip\n", nullptr, true},
      {"..\\..\\x.exe", "body=evil0-x64.zip\n", nullptr, true},
      {"C:\\x.exe", "body=evil1-x64.zip\n", nullptr, true},
      {"a:b", "body=evil2-x64.zip\n", nullptr, true},
      {"CON", "body=evil3-x64.zip\n", nullptr, true},
      {"../../y.exe", "body=evil4-x64.zip\n", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder + L"setup\\");
    answers.boxes.clear();
    WriteSettings("", c.port);
    server->Script(c.scenario);
    window->prcd_javaguncelle(L"64");
    DrainWorker();
    EXPECT_FALSE(window->FetchOutcome.empty());
    if (c.told) {
      ASSERT_EQ(answers.boxes.size(), 1u) << app::WideToUtf8(window->FetchOutcome);
      EXPECT_TRUE(Contains(answers.boxes[0].text, c.told)) << app::WideToUtf8(answers.boxes[0].text);
    } else {
      EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
    }
    EXPECT_EQ(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"), c.package_stays);
    EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
    ExpectNothingOutside();
  }
  // Nothing above may have started an installer.
  EXPECT_FALSE(InstallerRan(1500));
}

TEST_F(JavaFetch, Sha256PinMustMatchThePackage) {
  const std::string wrong = std::string(64, '0');
  WriteSettings("Sha256X64=" + wrong + "\r\n");
  server->Script("body=good-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"SHA-256"));
  EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
  EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));

  // The right digest, in upper case: the package passes.
  answers.boxes.clear();
  const std::string digest = platform::Sha256OfFile(server->control + L"good-x64.zip");
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  WriteSettings("Sha256X64=" + upper + "\r\nSha256I586=" + wrong + "\r\n");
  window->prcd_javaguncelle(L"64");
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, TheWindowRunsOnlyTheJavaOperationAndClosesItself) {
  struct Case {
    const wchar_t* operation;
    size_t requests;
  } cases[] = {{L"", 0}, {L"JAVAINDIR", 0}, {L"javaindir", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.operation));
    server->Script("status=404\nbody=\n");
    TFDosyaIndir modal;
    FDosyaIndir = &modal;
    modal.Create(nullptr);
    modal.typebit = L"64";
    modal.IslemAdi = c.operation;
    const DWORD start = GetTickCount();
    modal.ShowModal();
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 15000u);
    EXPECT_FALSE(modal.Visible());
    EXPECT_EQ(server->Requests().size(), c.requests);
    FDosyaIndir = window.get();
  }
}
