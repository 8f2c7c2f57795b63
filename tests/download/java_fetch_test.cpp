// The Java fetch end to end: real HTTP server, real zip packages, real signed (and refused) installers,
// java.bat started through the shell.
#include <windows.h>

#include <commctrl.h>

#include "app/app.h"
#include "app/controls.h"
#include "app/log.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

class JavaFetch : public DownloadTest {
 public:
  static void SetUpTestSuite() { TrustTestRoot(); }
  void TearDown() override {
    TFDosyaIndir::SilentInstaller = false;
    DownloadTest::TearDown();
  }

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

// The line java.bat must hold for an installer path: quoted, "%" doubled.
std::string ScriptLine(const std::wstring& installer) {
  std::wstring line = L"\"";
  for (wchar_t c : installer) line += c == L'%' ? std::wstring(L"%%") : std::wstring(1, c);
  return OemLine(line + L"\"");
}

// No file anywhere under the folder (a missing folder holds none).
bool HoldsNoFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    empty = empty && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HoldsNoFiles(folder + name + L"\\");
  } while (empty && FindNextFileW(search, &found));
  FindClose(search);
  return empty;
}

// Whether someone else could open the file for writing right now.
bool CanWrite(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

TEST_F(JavaFetch, GoodPackageIsUnpackedFlatCheckedAndStarted) {
  server->Script("body=good-x64.zip\nchunk=16384\n");
  platform::CreateDir(folder + L"setup");
  platform::CreateDir(Java());
  platform::WriteFileBytes(Java() + L"readme.txt", "old readme");
  platform::WriteFileBytes(Java() + L"java.bat", "old script\r\n");
  // Left by an earlier run, or planted: a library the installer would load from its own folder.
  platform::WriteFileBytes(Java() + L"version.dll", platform::ReadFileBytes(server->control + L"unsigned.exe"));
  platform::CreateDir(Java() + L"old");
  platform::WriteFileBytes(Java() + L"old\\left.txt", "left over");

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
  // Nothing of the earlier run is left.
  EXPECT_FALSE(platform::FileExists(Java() + L"version.dll"));
  EXPECT_FALSE(platform::DirectoryExists(Java() + L"old"));
  // One line, the quoted path, CR LF, no byte-order mark.
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), ScriptLine(Installer()));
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
    EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), ScriptLine(Installer()));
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
      {"another publisher", "body=rival-x64.zip\n", L"beklenen yayıncı değil", false},
      {"unsigned DLL beside", "body=unsigneddll-x64.zip\n", L"\"helper.dll\" dosyası güvenli bulunmadı", false},
      {"PE named .txt", "body=disguised-x64.zip\n", L"\"notes.txt\" dosyası güvenli bulunmadı", false},
      {"script beside", "body=script-x64.zip\n", L"\"setup.cmd\" dosyası güvenli bulunmadı", false},
      {"DLL of another publisher", "body=rivaldll-x64.zip\n", L"beklenen yayıncı değil", false},
      {"publisher certificate revoked", "body=revoked-x64.zip\n", L"sertifikası geri alınmış", false},
      {"bytes after the signature table", "body=uncoveredafter-x64.zip\n", L"imzanın kapsamadığı baytlar var", false},
      {"bytes inside the signature entry", "body=uncoveredentry-x64.zip\n", L"imzanın kapsamadığı baytlar var", false},
      {"1 GiB of zeros", "body=bomb-x64.zip\n", L"\"zeros.bin\" dosyası açıldığında 1073741824 bayt", false},
      {"20 MiB of zeros", "body=ratio-x64.zip\n", L"200 katın üstünde", false},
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
    // A refused package leaves none of its files: neither checked nor unchecked ones.
    if (c.told) {
      EXPECT_TRUE(HoldsNoFiles(Java()));
    }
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

TEST_F(JavaFetch, ProgramFolderWithAmpersandPercentAndBlankStartsTheInstaller) {
  // cmd would cut "Ar&Ge" at the "&" without quotes, and expand "%x\...%" even inside them.
  folder = folder + L"Ar&Ge 100%x\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  app::SetProgramFolder(folder);
  WriteSettings();
  server->Script("body=good-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(answers.boxes.empty());
  const std::string script = platform::ReadFileBytes(Java() + L"java.bat");
  EXPECT_EQ(script, ScriptLine(Installer()));
  EXPECT_NE(script.find("\"C:\\"), std::string::npos);
  EXPECT_NE(script.find("Ar&Ge 100%%x\\"), std::string::npos);
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, PublisherSettingDecidesWhoMaySign) {
  const std::string thumbprint = platform::ReadFileBytes(server->control + L"trusted-thumbprint.txt");
  std::string spaced;  // as Windows shows it: upper case, in pairs
  for (size_t i = 0; i < thumbprint.size(); ++i)
    spaced += static_cast<char>(toupper(static_cast<unsigned char>(thumbprint[i]))), spaced += i % 2 ? " " : "";
  struct Case {
    const char* name;
    std::string settings;
    const wchar_t* told;  // nullptr: passes
  } cases[] = {
      // Without a Publisher setting the Java runtime's own publisher is expected.
      {"default publisher", "Publisher=\r\n", L"beklenen: \"Oracle America, Inc.\""},
      {"name in another case", "Publisher= velmora test TRUSTED publisher \r\n", nullptr},
      {"only part of the name", "Publisher=Velmora Test\r\n", L"beklenen yayıncı değil"},
      {"listed thumbprint", "PublisherThumbprints=0000000000000000000000000000000000000000, " + spaced + "\r\n", nullptr},
      {"other thumbprint only", "PublisherThumbprints=" + std::string(40, 'a') + "\r\n",
       L"izin verilen sertifikalardan biri değil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder + L"setup\\");
    answers.boxes.clear();
    WriteSettings(c.settings);
    server->Script("body=good-x64.zip\n");
    window->prcd_javaguncelle(L"64");
    if (c.told) {
      ASSERT_EQ(answers.boxes.size(), 1u) << app::WideToUtf8(window->FetchOutcome);
      EXPECT_TRUE(Contains(answers.boxes[0].text, c.told)) << app::WideToUtf8(answers.boxes[0].text);
      EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
      EXPECT_TRUE(HoldsNoFiles(Java()));
    } else {
      EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
      EXPECT_EQ(window->FetchOutcome, L"");
      EXPECT_TRUE(InstallerRan(20000));
      // The installer's folder is emptied by the next case once the script has let its files go.
      ASSERT_TRUE(PumpUntil([&] { return platform::EmptyFolder(Java()); }, 20000));
    }
  }
}

TEST_F(JavaFetch, CodeBesideTheInstallerPassesWhenSignedOrCoveredByThePin) {
  // A library of the same publisher passes the same check as the installer.
  server->Script("body=signeddll-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(InstallerRan(20000));
  ASSERT_TRUE(PumpUntil([&] { return platform::EmptyFolder(Java()); }, 20000));

  // A package that matched its pin as a whole is taken as the maker made it: only its installer is
  // checked, an unsigned library beside it is accepted.
  WriteSettings("Sha256X64=" + platform::Sha256OfFile(server->control + L"unsigneddll-x64.zip") + "\r\n");
  server->Script("body=unsigneddll-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(platform::FileExists(Java() + L"helper.dll"));
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, PackageSizeLimitComesFromTheSettings) {
  // 2 MiB of random bytes beside the installer: refused under a 1 MB limit before a byte is written.
  WriteSettings("MaxPackageMB=1\r\n");
  server->Script("body=big-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"izin verilen en çok 1 MB (MaxPackageMB ayarı)"))
      << app::WideToUtf8(answers.boxes[0].text);
  EXPECT_TRUE(HoldsNoFiles(Java()));
  EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));

  answers.boxes.clear();
  WriteSettings("MaxPackageMB=3\r\n");
  window->prcd_javaguncelle(L"64");
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, SwappingFilesAfterTheirCheckCannotChangeWhatRuns) {
  server->Script("body=signeddll-x64.zip\n");
  const std::wstring attacker = folder + L"attacker.exe";
  const std::wstring attacker_script = folder + L"attacker.bat";
  ASSERT_TRUE(CopyFileW((server->control + L"unsigned.exe").c_str(), attacker.c_str(), FALSE));
  platform::WriteFileBytes(attacker_script, "\"" + app::WideToUtf8(attacker) + "\"\r\n");
  struct Attempt {
    const char* what;
    bool worked;
  };
  std::vector<Attempt> attempts;
  window->BeforeInstallerStart = [&](const std::wstring& installer, const std::wstring& script) {
    const std::wstring dll = Java() + L"helper.dll";
    attempts = {
        {"replace the installer", MoveFileExW(attacker.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE},
        {"delete the installer", DeleteFileW(installer.c_str()) != FALSE},
        {"rename the installer away", MoveFileW(installer.c_str(), (installer + L".old").c_str()) != FALSE},
        {"write into the installer", CanWrite(installer)},
        {"replace the library", MoveFileExW(attacker.c_str(), dll.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE},
        {"write into the library", CanWrite(dll)},
        {"replace java.bat", MoveFileExW(attacker_script.c_str(), script.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE},
        {"write into java.bat", CanWrite(script)},
    };
  };
  window->prcd_javaguncelle(L"64");
  ASSERT_FALSE(attempts.empty());
  for (const Attempt& a : attempts) EXPECT_FALSE(a.worked) << a.what;
  EXPECT_EQ(window->FetchOutcome, L"");
  EXPECT_TRUE(InstallerRan(20000));
  EXPECT_EQ(platform::ReadFileBytes(Installer()), platform::ReadFileBytes(server->control + L"signed.exe"));
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"helper.dll"), platform::ReadFileBytes(server->control + L"signed.exe"));
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), ScriptLine(Installer()));
  EXPECT_TRUE(platform::FileExists(attacker));
  // Once the script has ended, the files are let go.
  EXPECT_TRUE(PumpUntil([&] { return DeleteFileW(Installer().c_str()) != FALSE; }, 20000));
}

namespace {

// Presses Alt+F4 (or picks Close in the system menu) on the download window once the moment has come.
struct CloseScript {
  HWND window = nullptr;
  bool by_menu = false;
  bool mid_download = false;  // else shortly after the window is shown, before the fetch starts
  HWND bar = nullptr;
  DWORD shown = 0;
  bool sent = false;
};
CloseScript* g_close = nullptr;

void CALLBACK CloseTick(HWND, UINT, UINT_PTR, DWORD) {
  CloseScript& c = *g_close;
  if (c.sent) return;
  const bool now = c.mid_download ? SendMessageW(c.bar, PBM_GETPOS, 0, 0) >= 4096 : GetTickCount() - c.shown >= 300;
  if (!now) return;
  c.sent = true;
  if (c.by_menu)
    PostMessageW(c.window, WM_SYSCOMMAND, SC_CLOSE, 0);
  else
    PostMessageW(c.window, WM_SYSKEYDOWN, VK_F4, (1 << 29) | 1);  // bit 29: Alt is down
}

}  // namespace

TEST_F(JavaFetch, ClosingTheWindowLeavesNoHiddenFetchAndNoSecondOne) {
  struct Case {
    const char* name;
    bool by_menu;
    bool mid_download;
  } cases[] = {
      {"Alt+F4 before the fetch", false, false},
      {"Alt+F4 mid-download", false, true},
      {"system menu Close mid-download", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->Script("body=good-x64.zip\nchunk=1024\nstall_after=8192\n");
    TFDosyaIndir modal;
    FDosyaIndir = &modal;
    modal.Create(nullptr);
    modal.http->receive_timeout_ms = 5000;
    modal.typebit = L"64";
    modal.IslemAdi = L"javaindir";
    CloseScript script{modal.Handle(), c.by_menu, c.mid_download, modal.PDosya, GetTickCount()};
    g_close = &script;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &CloseTick);
    modal.ShowModal();
    const DWORD returned = GetTickCount();
    KillTimer(nullptr, timer);
    ASSERT_TRUE(script.sent);

    EXPECT_FALSE(modal.Visible());
    EXPECT_FALSE(TFDosyaIndir::FetchRunning());
    // Cancelled cleanly: no false error, nothing half-written kept.
    EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
    EXPECT_EQ(modal.FetchOutcome, c.mid_download ? L"Java indirmesi durduruldu" : L"");
    EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
    EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
    // Nothing goes on behind the hidden window: no request comes later.
    const size_t requests = server->Requests().size();
    EXPECT_EQ(requests, c.mid_download ? 1u : 0u);
    PumpFor(3000);
    EXPECT_EQ(server->Requests().size(), requests);
    EXPECT_LT(returned - script.shown, 15000u);
    server->Release();
    DrainWorker();
    EXPECT_EQ(DownloadThread, nullptr);
    FDosyaIndir = window.get();
  }
  g_close = nullptr;
}

TEST_F(JavaFetch, AFileThatCannotBeClearedFromTheUnpackFolderStopsTheFetch) {
  // Someone keeps a planted library open, so it cannot be deleted: the installer is not put beside it.
  platform::CreateDir(folder + L"setup");
  platform::CreateDir(Java());
  const std::wstring planted = Java() + L"version.dll";
  platform::WriteFileBytes(planted, platform::ReadFileBytes(server->control + L"unsigned.exe"));
  HANDLE held = CreateFileW(planted.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  server->Script("body=good-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  CloseHandle(held);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"önceki bir kurulumdan kalan dosyalar silinemedi"))
      << app::WideToUtf8(answers.boxes[0].text);
  EXPECT_FALSE(platform::FileExists(Installer()));
  EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
  EXPECT_FALSE(InstallerRan(1000));
}

TEST_F(JavaFetch, RevocationIsCheckedWhereItsServerAnswersAndOnlyLoggedWhereNot) {
  struct Case {
    const char* package;
    const char* logged;  // on the installer's check line
  } cases[] = {
      {"crlgood-x64.zip", "revocation not revoked: passed"},  // the CRL lists another certificate
      {"crloffline-x64.zip", "revocation unknown"},          // the CRL lies where nothing answers
      {"good-x64.zip", "revocation unknown"},                // no CRL named at all
  };
  // The check lines say what was learned of each signer's revocation.
  const std::wstring log = folder + L"fetch.log";
  app::log::Open(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    RemoveTree(folder + L"setup\\");
    answers.boxes.clear();
    server->Script(std::string("body=") + c.package + "\n");
    window->prcd_javaguncelle(L"64");
    EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
    EXPECT_EQ(window->FetchOutcome, L"") << app::WideToUtf8(window->FetchOutcome);
    EXPECT_TRUE(InstallerRan(20000));
    const std::string text = ReadBinaryFile(log);
    const size_t line = text.rfind("check jre-7u60-windows-x64.exe");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find(c.logged, line), std::string::npos) << text.substr(line);
    ASSERT_TRUE(PumpUntil([&] { return platform::EmptyFolder(Java()); }, 20000));
  }
  // Another certificate of the same root, revoked in the same CRL: refused (one more in the table above).
  answers.boxes.clear();
  server->Script("body=revoked2-x64.zip\n");
  window->prcd_javaguncelle(L"64");
  app::log::Close();
  ASSERT_EQ(answers.boxes.size(), 1u) << ReadBinaryFile(log);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"geri alınmış")) << app::WideToUtf8(answers.boxes[0].text);
  EXPECT_FALSE(InstallerRan(1000));
  // The CRL came from the test server on 127.0.0.1.
  EXPECT_TRUE(platform::FileExists(server->control + L"crl-requests.log"));
}

TEST_F(JavaFetch, AnUnattendedRunGivesTheInstallerItsSilentSwitches) {
  struct Case {
    const char* name;
    bool silent;
    std::string settings;
    const wchar_t* switches;  // after the quoted path; nullptr: refused
  } cases[] = {
      {"wizard", false, "SilentArgs=/s\r\n", L""},
      {"unattended, default", true, "", L" /s"},
      {"unattended, from the settings", true, "SilentArgs= /s INSTALL_SILENT=1 X=100%\r\n", L" /s INSTALL_SILENT=1 X=100%%"},
      {"a second command", true, "SilentArgs=/s & mkdir C:\\velmora-tests\\injected\r\n", nullptr},
      {"a quote", true, "SilentArgs=/s \"x\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder + L"setup\\");
    answers.boxes.clear();
    WriteSettings(c.settings);
    TFDosyaIndir::SilentInstaller = c.silent;
    server->Script("body=good-x64.zip\n");
    window->prcd_javaguncelle(L"64");
    if (!c.switches) {
      ASSERT_EQ(answers.boxes.size(), 1u);
      EXPECT_TRUE(Contains(answers.boxes[0].text, L"SilentArgs")) << app::WideToUtf8(answers.boxes[0].text);
      EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
      EXPECT_FALSE(InstallerRan(1000));
      EXPECT_FALSE(platform::DirectoryExists(L"C:\\velmora-tests\\injected"));
      continue;
    }
    ASSERT_EQ(window->FetchOutcome, L"") << app::WideToUtf8(window->FetchOutcome);
    std::wstring line = L"\"";
    for (wchar_t ch : Installer()) line += ch == L'%' ? std::wstring(L"%%") : std::wstring(1, ch);
    EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), OemLine(line + L"\"" + c.switches));
    ASSERT_TRUE(InstallerRan(20000));
    // What the installer was given, as it recorded its own command line (once it has let the file go).
    std::string ran;
    ASSERT_TRUE(PumpUntil(
        [&] {
          try {
            ran = platform::ReadFileBytes(Java() + L"installer_ran.txt");
          } catch (const app::Error&) {
          }
          return !ran.empty();
        },
        20000));
    std::wstring given = c.switches;
    for (size_t at = given.find(L"%%"); at != std::wstring::npos; at = given.find(L"%%", at + 1)) given.erase(at, 1);
    if (given.empty())
      EXPECT_EQ(ran.find("/s"), std::string::npos) << ran;
    else
      EXPECT_NE(ran.find(app::WideToUtf8(given)), std::string::npos) << ran;
    ASSERT_TRUE(PumpUntil([&] { return platform::EmptyFolder(Java()); }, 20000));
    EXPECT_FALSE(TFDosyaIndir::InstallerRunning());
  }
}
