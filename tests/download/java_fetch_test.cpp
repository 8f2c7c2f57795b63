// The Java fetch end to end: real HTTP server, real zip packages, real signed (and refused) installers,
// java.bat started through the shell. Over plain HTTP the settings pin each package served; the checks of
// the files beside the installer, which a pin covers, are made over HTTPS without one.
#include <windows.h>

#include <aclapi.h>
#include <commctrl.h>
#include <sddl.h>

#include <tlhelp32.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/controls.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "platform/trust.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

class JavaFetch : public DownloadTest {
 public:
  static void SetUpTestSuite() { TrustTestRoot(); }
  void TearDown() override {
    java_fetch::JavaFetch::SilentInstaller = false;
    DownloadTest::TearDown();
  }

  // The folder the last fetch unpacked into.
  std::wstring Java() const { return Unpacked(); }
  std::wstring Installer(const wchar_t* width = L"x64") const {
    return Java() + L"jre-7u60-windows-" + width + L".exe";
  }
  bool InstallerRan(int wait_ms) {
    return PumpUntil([&] { return !window->java.UnpackFolder().empty() && platform::FileExists(Java() + L"installer_ran.txt"); },
                     wait_ms);
  }
  // What the installer recorded of its start (its command line, then "cwd=" and its folder), once it
  // has let the file go; empty when it did not within wait_ms.
  std::string InstallerRecord(int wait_ms) {
    std::string ran;
    PumpUntil(
        [&] {
          try {
            ran = platform::ReadFileBytes(Java() + L"installer_ran.txt");
          } catch (const velmora::Failure&) {
            ran.clear();
          }
          return ran.find("\r\ncwd=") != std::string::npos;
        },
        wait_ms);
    return ran;
  }
  // A refused package leaves no folder of its own behind.
  bool NothingUnpacked() const { return window->java.UnpackFolder().empty() || !platform::DirectoryExists(window->java.UnpackFolder()); }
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

// What a message handled first in the download window's modal loop sees.
struct FirstLook {
  TFDosyaIndir* window;
  TestHttpServer* server;
  bool seen = false, shown = false, fetching = false;
  size_t requests = 0;

  // A message window whose WM_APP takes the look.
  static HWND Window(FirstLook* look) {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraFirstLook";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(look));
    return hwnd;
  }
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
      auto* look = reinterpret_cast<FirstLook*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      look->seen = true;
      look->shown = look->window->Visible();
      look->fetching = TFDosyaIndir::FetchRunning();
      try {
        look->requests = look->server->Requests().size();
      } catch (const std::exception&) {
        look->requests = 99;  // unreadable: the assertion on it fails
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
};

// Whether someone else could open the file for writing right now.
bool CanWrite(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

TEST_F(JavaFetch, GoodPackageIsUnpackedFlatCheckedAndStarted_Locale) {
  ServePinned("good-x64.zip", "chunk=16384\n");
  // What an earlier version left in the program folder, or someone planted there: never used.
  platform::CreateDir(folder + L"setup");
  platform::CreateDir(folder + L"setup\\java");
  platform::WriteFileBytes(folder + L"setup\\java\\version.dll", platform::ReadFileBytes(server->control + L"unsigned.exe"));

  window->FetchJava(L"64");

  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  EXPECT_TRUE(answers.boxes.empty());
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"path\": \"/download/Kurulumlar/Setup/jre-7u60-windows-x64.zip\""), std::string::npos);
  // A folder of its own under the protected parent, not the program folder.
  EXPECT_EQ(Java().rfind(platform::RunFolderParent() + L"\\VelmoraSetup-java-", 0), 0u) << app::WideToUtf8(Java());
  // Flat: bare names, no folders restored.
  EXPECT_EQ(platform::ReadFileBytes(Installer()), platform::ReadFileBytes(server->control + L"signed.exe"));
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"lib.dll"), "library bytes");
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"readme.txt"), "new readme\r\n");
  EXPECT_FALSE(platform::DirectoryExists(Java() + L"jre"));
  EXPECT_FALSE(platform::FileExists(Java() + L"version.dll"));
  // One line, the quoted path, CR LF, no byte-order mark.
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), ScriptLine(Installer()));
  EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
  EXPECT_FALSE(platform::FileExists(Java() + L"jre-7u60-windows-x64.zip"));  // downloaded here, gone once started
  ASSERT_TRUE(InstallerRan(20000));
  // It ran in its own folder, so a library it looks for beside it is one of its own.
  const std::string ran = InstallerRecord(20000);
  ASSERT_NE(ran.find("\r\ncwd="), std::string::npos) << ran;
  const std::string cwd = ran.substr(ran.find("\r\ncwd=") + 6);
  EXPECT_EQ(CompareStringOrdinal(app::Utf8ToWide(cwd).c_str(), -1, window->java.UnpackFolder().c_str(), -1, TRUE), CSTR_EQUAL)
      << cwd;
}

TEST_F(JavaFetch, InstallerInsideFoldersAndTurkishProgramFolderStillRuns_Locale) {
  // A program folder with blanks and Turkish letters holds the package; the installer's folder is the
  // run's own.
  folder = folder + L"Kurulum Ğüş\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  app::SetProgramFolder(folder);
  ServePinned("nested-x64.zip");
  window->FetchJava(L"64");
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), ScriptLine(Installer()));
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, WidthChoosesThePackage) {
  struct Case {
    const wchar_t* bits;
    const char* package;
  } cases[] = {{L"64", "jre-7u60-windows-x64.zip"},
               {L"32", "jre-7u60-windows-i586.zip"},
               {L"", "jre-7u60-windows-i586.zip"},
               {L"64 ", "jre-7u60-windows-i586.zip"}};
  WriteSettings(PinLines("good-x64.zip"));
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.bits));
    server->Script("status=404\nbody=\n");
    window->FetchJava(c.bits);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(std::string("/download/Kurulumlar/Setup/") + c.package), std::string::npos);
  }
}

TEST_F(JavaFetch, RefusedPackagesAreNeverStarted_Locale) {
  // Every refusal is told, names what failed, and leaves neither the package nor any of its files.
  enum Way { kPinned, kTls };
  struct Case {
    const char* name;
    std::string package;
    std::string scenario;
    const wchar_t* told;  // part of the error box text
    Way way = kPinned;
    int port = -1;
  } cases[] = {
      {"404", "good-x64.zip", "status=404\n", L"Java indirilemedi: Sunucu HTTP 404"},
      {"500", "good-x64.zip", "status=500\n", L"Java indirilemedi: Sunucu HTTP 500"},
      {"302", "good-x64.zip", "status=302\nlocation=http://example.invalid/x.zip\n", L"yönlendirdi"},
      {"refused", "good-x64.zip", "", L"Java indirilemedi: Sunucuya bağlanılamadı", kPinned, UnusedPort()},
      {"reset", "good-x64.zip", "chunk=1000\nreset_after=5000\n", L"Java indirilemedi"},
      {"cut short", "good-x64.zip", "cut_after=5000\n", L"bağlantı erken kapandı"},
      {"unsigned", "unsigned-x64.zip", "", L"imzalanmamış"},
      {"tampered", "tampered-x64.zip", "", L"güvenli bulunmadığı"},
      {"untrusted root", "untrusted-x64.zip", "", L"güvenli bulunmadığı"},
      {"no installer", "noinstaller-x64.zip", "", L"dosya bulunamadı"},
      {"another publisher", "rival-x64.zip", "", L"beklenen yayıncı değil"},
      {"unsigned DLL beside", "unsigneddll-x64.zip", "", L"\"helper.dll\" dosyası güvenli bulunmadı", kTls},
      {"PE named .txt", "disguised-x64.zip", "", L"\"notes.txt\" dosyası güvenli bulunmadı", kTls},
      {"script beside", "script-x64.zip", "", L"\"setup.cmd\" dosyası güvenli bulunmadı", kTls},
      {"DLL of another publisher", "rivaldll-x64.zip", "", L"beklenen yayıncı değil", kTls},
      {"publisher certificate revoked", "revoked-x64.zip", "", L"sertifikası geri alınmış"},
      {"bytes after the signature table", "uncoveredafter-x64.zip", "", L"imzanın kapsamadığı baytlar var"},
      {"bytes inside the signature entry", "uncoveredentry-x64.zip", "", L"imzanın kapsamadığı baytlar var"},
      {"1 GiB of zeros", "bomb-x64.zip", "", L"\"zeros.bin\" dosyası açıldığında 1073741824 bayt"},
      {"20 MiB of zeros", "ratio-x64.zip", "", L"200 katın üstünde"},
      // Damaged archives, told with the entry and the reason.
      {"bad CRC", "corrupt-x64.zip", "", L"\"jre-7u60-windows-x64.exe\" dosyası: "},
      {"not a zip", "notzip-x64.zip", "", L"bozuk olduğu için reddedildi, hiçbir dosyası başlatılmadı: zip arşivi"},
      {"cut in half", "truncated-x64.zip", "", L"bozuk olduğu için reddedildi"},
      {"central directory past the end", "cdpast-x64.zip", "", L"bozuk olduğu için reddedildi"},
      {"encrypted entry", "encrypted-x64.zip", "", L"\"jre-7u60-windows-x64.exe\" dosyası: şifreli"},
      {"later entry's size lies", "sizelie-x64.zip", "", L"\"jre/readme.txt\" dosyası: boyutu bildirilenden farklı"},
      {"later entry's CRC", "latercrc-x64.zip", "", L"\"jre/readme.txt\" dosyası: "},
      // Names no file may have, told with the name and why.
      {"..\\..\\x.exe", "evil0-x64.zip", "", L"\"..\\..\\x.exe\" adı kabul edilmedi: klasörün dışını gösteriyor"},
      {"C:\\x.exe", "evil1-x64.zip", "", L"adı kabul edilmedi: mutlak bir yol"},
      {"a:b", "evil2-x64.zip", "", L"\"a:b\" adı kabul edilmedi: mutlak bir yol (sürücü adıyla başlıyor)"},
      {"CON", "evil3-x64.zip", "", L"\"CON\" adı kabul edilmedi: bir aygıt adı"},
      {"../../y.exe", "evil4-x64.zip", "", L"klasörün dışını gösteriyor"},
      {"empty name", "badname0-x64.zip", "", L"\"\" adı kabul edilmedi: adı boş"},
      {"over-long name", "badname1-x64.zip", "", L"adı kabul edilmedi: adı çok uzun"},
      {"/abs/x.exe", "badname2-x64.zip", "", L"\"/abs/x.exe\" adı kabul edilmedi: mutlak bir yol"},
      {"jre/NUL.txt", "badname3-x64.zip", "", L"adı kabul edilmedi: bir aygıt adı"},
      {"stream", "badname4-x64.zip", "", L"\"readme.txt:hidden\" adı kabul edilmedi: \":\" içeriyor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder + L"setup\\");
    answers.boxes.clear();
    WriteSettings(c.way == kPinned ? PinLines(c.package) : "", c.port, c.way == kTls);
    server->Script("body=" + c.package + "\n" + c.scenario);
    window->FetchJava(L"64");
    DrainWorker();
    EXPECT_TRUE(window->FetchOutcome.Failed());
    ASSERT_EQ(answers.boxes.size(), 1u) << app::WideToUtf8(window->FetchOutcome.Text());
    EXPECT_TRUE(Contains(answers.boxes[0].text, c.told)) << app::WideToUtf8(answers.boxes[0].text);
    EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
    // A refused package leaves none of its files: neither checked nor unchecked ones.
    EXPECT_TRUE(NothingUnpacked()) << app::WideToUtf8(window->java.UnpackFolder());
    ExpectNothingOutside();
  }
  // Nothing above may have started an installer.
  EXPECT_TRUE(platform::FoldersStartingWith(platform::RunFolderParent(), L"VelmoraSetup-java-").empty());
}

// The fetch reaches the window that runs it only through FetchWindow: each way a download can end there
// gives its own failure, log line and window line, and a download that cannot be started is asked for
// once more. The fetch shows no box itself: the failure's kind tells its owner whether to (all but a
// cancel).
TEST_F(JavaFetch, EachEndOfTheDownloadGivesItsOwnFailure) {
  using velmora::Failure;
  using velmora::FailureKind;
  struct Window final : java_fetch::FetchWindow {
    std::vector<bool> starts;  // per request: whether the download starts (false: it throws)
    app::StepOutcome end;
    int asked = 0;
    std::wstring url, file;
    int64_t max_bytes = 0;
    std::vector<std::wstring> lines;
    app::StepOutcome DownloadAndWait(const std::wstring& u, const std::wstring& f, int64_t most) override {
      url = u, file = f, max_bytes = most;
      const bool start = static_cast<size_t>(asked) < starts.size() ? starts[static_cast<size_t>(asked)] : true;
      ++asked;
      if (!start) throw Failure(FailureKind::kFailed, L"İndirme iş parçacığı oluşturulamadı (hata 8)", L"", 8);
      return end;
    }
    void ShowLine(const std::wstring& text) override { lines.push_back(text); }
  };
  auto ended = [](const Failure* failure) {
    app::StepOutcome outcome;
    if (failure)
      outcome.Fail(*failure);
    else
      outcome.Succeed();
    return outcome;
  };
  const Failure broken(FailureKind::kTransient, L"Bağlantı koptu", L"WinHTTP 12030", 12030);
  const Failure stopped(FailureKind::kCanceled, L"İndirme durduruldu");
  const Failure thread(L"İndirme beklenmeyen bir hata ile durdu.");
  const Failure not_moved(FailureKind::kFailed, L"İndirilen dosya yerine konamadı: X (hata 5)", L"Erişim engellendi", 5);
  struct Case {
    const char* name;
    std::vector<bool> starts;
    app::StepOutcome end;
    int asked;
    const wchar_t* text;
    bool told;                // the kind is not kCanceled
    const char* logged;       // in the log line of the stop
  } cases[] = {
      {"never starts", {false, false}, ended(&broken), 2, L"Java indirmesi başlatılamadı", true, "code 8"},
      {"starts the second time, then the line breaks", {false, true}, ended(&broken), 2,
       L"Java indirilemedi: Bağlantı koptu", true, "Java indirilemedi: Bağlantı koptu (WinHTTP 12030)"},
      {"cancelled by the user", {}, ended(&stopped), 1, L"Java indirmesi durduruldu", false, "Java indirmesi durduruldu"},
      {"the worker failed", {}, ended(&thread), 1, L"Java indirilemedi: İndirme beklenmeyen bir hata ile durdu.", true,
       "Java indirilemedi: İndirme beklenmeyen"},
      {"the program is ending", {}, app::StepOutcome(), 1, L"Java indirmesi yarıda kaldı", false, "yarıda kaldı"},
      {"finished, but not put in place", {}, ended(&not_moved), 1,
       L"Java indirilemedi: İndirilen dosya yerine konamadı: X (hata 5)", true, "(Erişim engellendi; code 5)"},
      {"finished, but no file", {}, ended(nullptr), 1, L"İndirilen Java paketi diske yazılamadı", true,
       "diske yazılamadı ("},
  };
  ServePinned("good-x64.zip");
  const std::wstring log = folder + L"fetch.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.boxes.clear();
    platform::DeleteFileIfExists(log);
    ASSERT_TRUE(app::log::Open(log));
    Window host;
    host.starts = c.starts;
    host.end = c.end;
    java_fetch::JavaFetch fetch(host);
    const app::StepOutcome outcome = fetch.Run(L"64");
    app::log::Close();
    ASSERT_TRUE(outcome.Failed());
    EXPECT_EQ(outcome.FailureOf()->UserText(), c.text);
    EXPECT_EQ(outcome.FailureOf()->Kind() != velmora::FailureKind::kCanceled, c.told);
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(host.asked, c.asked);
    EXPECT_EQ(host.url, L"http://127.0.0.1:" + std::to_wstring(server->port) +
                            L"/download/Kurulumlar/Setup/jre-7u60-windows-x64.zip");
    // Into the run's own folder, which only administrators can write, never into the program folder.
    EXPECT_EQ(host.file.rfind(platform::RunFolderParent() + L"\\VelmoraSetup-java-", 0), 0u) << app::WideToUtf8(host.file);
    EXPECT_TRUE(host.file.size() > 25 && host.file.substr(host.file.size() - 25) == L"\\jre-7u60-windows-x64.zip");
    // A fetch that stopped leaves no folder behind.
    EXPECT_FALSE(platform::DirectoryExists(host.file.substr(0, host.file.rfind(L'\\'))));
    EXPECT_EQ(host.max_bytes, int64_t{512} << 20);
    EXPECT_EQ(host.lines, std::vector<std::wstring>{c.text});
    const std::string written = ReadBinaryFile(log);
    const size_t stop = written.find("fetch stopped: ");
    ASSERT_NE(stop, std::string::npos) << written;
    EXPECT_NE(written.find(c.logged, stop), std::string::npos) << written;
    // The run's folder was made for the download and is gone with it.
    EXPECT_FALSE(fetch.UnpackFolder().empty());
    EXPECT_FALSE(platform::DirectoryExists(fetch.UnpackFolder()));
  }
  EXPECT_TRUE(server->Requests().empty());  // the window above asks nothing of the server
}

// The signature check, from the side of whoever hands over the file: every refusal is thrown as one
// kRefused failure whose text is the reason the user reads and whose detail is for the log only.
TEST_F(JavaFetch, TheSignatureCheckThrowsEachRefusalWithItsReason) {
  platform::Publisher publisher;
  publisher.name = app::Utf8ToWide(kTestPublisher);
  struct Case {
    const wchar_t* file;
    const wchar_t* reason;  // the start of the user's text; nullptr: the file passes
    bool detail;            // a status code or the like for the log
  } cases[] = {
      {L"signed.exe", nullptr, false},
      {L"unsigned.exe", L"dosya dijital olarak imzalanmamış", true},
      {L"rival.exe", L"imzalayan yayıncı beklenen yayıncı değil (imzalayan: \"", false},
      {L"tampered.exe", L"", true},
      // Its root is in no store and nothing is fetched: the refusal names the root that is missing.
      {L"untrusted.exe", L"imzanın sertifikasına güvenilmiyor: kök sertifika \"Velmora Test untrusted Root ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.file));
    const std::wstring path = server->control + c.file;
    platform::LockedFile file(path);
    ASSERT_TRUE(file.IsOpen());
    platform::Signer signer;
    try {
      platform::CheckSignature(file.Handle(), path, publisher, &signer);
      EXPECT_EQ(c.reason, nullptr) << "the file passed";
      EXPECT_EQ(signer.subject, publisher.name);
    } catch (const velmora::Failure& e) {
      ASSERT_NE(c.reason, nullptr) << app::WideToUtf8(e.LogText());
      EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
      EXPECT_EQ(e.UserText().rfind(c.reason, 0), 0u) << app::WideToUtf8(e.UserText());
      EXPECT_FALSE(e.UserText().empty());
      EXPECT_EQ(!e.Detail().empty(), c.detail) << app::WideToUtf8(e.LogText());
    }
  }
  try {
    platform::CheckSignature(INVALID_HANDLE_VALUE, server->control + L"gone.exe", publisher);
    ADD_FAILURE() << "a file that is not open passed";
  } catch (const velmora::Failure& e) {
    EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
    EXPECT_EQ(e.UserText(), L"dosya bulunamadı");
  }
}

TEST_F(JavaFetch, OverPlainHttpAPackageWithoutAPinIsNeverRequested) {
  // A network attacker would answer with an older, vulnerable installer of the same publisher: it passes
  // the publisher check, so without a pin nothing is asked for at all.
  struct Case {
    const char* name;
    std::string settings;
    const wchar_t* bits;
    const wchar_t* told;
  } cases[] = {
      {"x64 without a pin", "", L"64", L"Sha256X64 ayarı boş"},
      {"i586 without a pin, x64 pinned", "Sha256X64=" + std::string(64, 'a') + "\r\n", L"32", L"Sha256I586 ayarı boş"},
      {"a pin that is no digest", "Sha256X64=abc\r\n", L"64", L"Sha256X64 ayarı bir SHA-256 özeti değil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.boxes.clear();
    WriteSettings(c.settings);
    server->Script("body=good-x64.zip\n");
    window->FetchJava(c.bits);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(Contains(answers.boxes[0].text, c.told)) << app::WideToUtf8(answers.boxes[0].text);
    EXPECT_TRUE(Contains(answers.boxes[0].text, L"VelmoraSetup.ini")) << app::WideToUtf8(answers.boxes[0].text);
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_FALSE(platform::DirectoryExists(folder + L"setup"));
    EXPECT_TRUE(NothingUnpacked());
  }
}

TEST_F(JavaFetch, Sha256PinMustMatchThePackage) {
  const std::string wrong = std::string(64, '0');
  WriteSettings("Sha256X64=" + wrong + "\r\n");
  server->Script("body=good-x64.zip\n");
  window->FetchJava(L"64");
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"SHA-256"));
  EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
  EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));

  // The right digest, in upper case: the package passes.
  answers.boxes.clear();
  const std::string digest = Sha256OfFile(server->control + L"good-x64.zip");
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  WriteSettings("Sha256X64=" + upper + "\r\nSha256I586=" + wrong + "\r\n");
  window->FetchJava(L"64");
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, TheWindowRunsOnlyTheJavaOperationAndClosesItself) {
  struct Case {
    const wchar_t* operation;
    size_t requests;
  } cases[] = {{L"", 0}, {L"JAVAINDIR", 0}, {L"javaindir", 1}};
  WriteSettings(PinLines("good-x64.zip"));
  for (const Case& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.operation));
    server->Script("status=404\nbody=\n");
    TFDosyaIndir modal;
    FDosyaIndir = &modal;
    modal.Create(nullptr);
    modal.PackageBits = L"64";
    modal.IslemAdi = c.operation;
    modal.StartDelay = std::chrono::milliseconds(100);
    // A message posted before the show is handled in the modal loop before any timer: the window is
    // shown by then, and the operation waits for its start timer.
    FirstLook look{&modal, server};
    const HWND probe = FirstLook::Window(&look);
    PostMessageW(probe, WM_APP, 0, 0);
    modal.ShowModal();
    DestroyWindow(probe);
    EXPECT_TRUE(look.seen);
    EXPECT_TRUE(look.shown);
    EXPECT_EQ(look.requests, 0u);
    EXPECT_FALSE(look.fetching);
    EXPECT_FALSE(modal.Visible());
    EXPECT_EQ(server->Requests().size(), c.requests);
    FDosyaIndir = window.get();
  }
}

TEST_F(JavaFetch, ProgramFolderWithAmpersandPercentAndBlankStillFetchesAndStarts_Locale) {
  // cmd would cut "Ar&Ge" at the "&" and expand "%x\...%": the package lies there, the script does not.
  folder = folder + L"Ar&Ge 100%x\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  app::SetProgramFolder(folder);
  ServePinned("good-x64.zip");
  window->FetchJava(L"64");
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), ScriptLine(Installer()));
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
    ServeOverTls("good-x64.zip", "", c.settings);
    window->FetchJava(L"64");
    if (c.told) {
      ASSERT_EQ(answers.boxes.size(), 1u) << app::WideToUtf8(window->FetchOutcome.Text());
      EXPECT_TRUE(Contains(answers.boxes[0].text, c.told)) << app::WideToUtf8(answers.boxes[0].text);
      EXPECT_TRUE(NothingUnpacked());
    } else {
      EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
      EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
      EXPECT_TRUE(InstallerRan(20000));
    }
  }
}

TEST_F(JavaFetch, CodeBesideTheInstallerPassesWhenSignedOrCoveredByThePin) {
  // A library of the same publisher passes the same check as the installer.
  ServeOverTls("signeddll-x64.zip");
  window->FetchJava(L"64");
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  EXPECT_TRUE(InstallerRan(20000));

  // A package that matched its pin as a whole is taken as the maker made it: only its installer is
  // checked, an unsigned library beside it is accepted.
  WriteSettings("Sha256X64=" + Sha256OfFile(server->control + L"unsigneddll-x64.zip") + "\r\n");
  server->Script("body=unsigneddll-x64.zip\n");
  window->FetchJava(L"64");
  EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  EXPECT_TRUE(platform::FileExists(Java() + L"helper.dll"));
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, PackageSizeLimitComesFromTheSettings) {
  struct Case {
    const char* name;
    std::string package;
    const char* limit;
    const wchar_t* told;  // nullptr: passes
  } cases[] = {
      // 2 MiB of random bytes beside the installer: the download itself stops at 1 MB.
      {"download over the limit", "big-x64.zip", "1", L"izin verilen en çok 1 MB (MaxPackageMB ayarı)"},
      // 3 MiB of text in about 1.6 MB: the download passes, the declared size is refused before a byte
      // is written.
      {"unpacked over the limit", "text-x64.zip", "2", L"açıldığında 4 MB tutacağını bildiriyor, izin verilen en çok 2 MB"},
      {"within the limit", "big-x64.zip", "3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.boxes.clear();
    ServePinned(c.package, "", std::string("MaxPackageMB=") + c.limit + "\r\n");
    window->FetchJava(L"64");
    if (c.told) {
      ASSERT_EQ(answers.boxes.size(), 1u);
      EXPECT_TRUE(Contains(answers.boxes[0].text, c.told)) << app::WideToUtf8(answers.boxes[0].text);
      EXPECT_TRUE(NothingUnpacked());
      EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
      EXPECT_TRUE(HoldsNoFiles(folder + L"setup\\"));  // no part file either
    } else {
      EXPECT_TRUE(answers.boxes.empty());
      EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
      EXPECT_TRUE(InstallerRan(20000));
    }
  }
}

TEST_F(JavaFetch, SwappingFilesAfterTheirCheckCannotChangeWhatRuns) {
  ServeOverTls("signeddll-x64.zip");
  const std::wstring attacker = folder + L"attacker.exe";
  const std::wstring attacker_script = folder + L"attacker.bat";
  ASSERT_TRUE(CopyFileW((server->control + L"unsigned.exe").c_str(), attacker.c_str(), FALSE));
  platform::WriteFileBytes(attacker_script, "\"" + app::WideToUtf8(attacker) + "\"\r\n");
  struct Attempt {
    const char* what;
    bool worked;
  };
  std::vector<Attempt> attempts;
  window->java.BeforeInstallerStart = [&](const std::wstring& installer, const std::wstring& script) {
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
  window->FetchJava(L"64");
  ASSERT_FALSE(attempts.empty());
  for (const Attempt& a : attempts) EXPECT_FALSE(a.worked) << a.what;
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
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
    ServePinned("good-x64.zip", "chunk=1024\nstall_after=8192\n");
    TFDosyaIndir modal;
    FDosyaIndir = &modal;
    modal.Create(nullptr);
    modal.http->receive_timeout_ms = 5000;
    modal.PackageBits = L"64";
    modal.IslemAdi = L"javaindir";
    CloseScript script{modal.Handle(), c.by_menu, c.mid_download, modal.file_bar, GetTickCount()};
    g_close = &script;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &CloseTick);
    modal.ShowModal();
    KillTimer(nullptr, timer);
    ASSERT_TRUE(script.sent);

    EXPECT_FALSE(modal.Visible());
    EXPECT_FALSE(TFDosyaIndir::FetchRunning());
    // Cancelled cleanly: no false error, nothing half-written kept.
    EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
    // A fetch closed before it began never ran: it reads as not run, never as a success.
    if (c.mid_download)
      EXPECT_EQ(modal.FetchOutcome.Detail(), L"Java indirmesi durduruldu");
    else
      EXPECT_FALSE(modal.FetchOutcome.Ran()) << app::WideToUtf8(modal.FetchOutcome.Text());
    EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
    EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
    // Nothing goes on behind the hidden window: no request comes later.
    const size_t requests = server->Requests().size();
    EXPECT_EQ(requests, c.mid_download ? 1u : 0u);
    PumpFor(3000);
    EXPECT_EQ(server->Requests().size(), requests);
    server->Release();
    DrainWorker();
    EXPECT_EQ(DownloadThread, nullptr);
    FDosyaIndir = window.get();
  }
  g_close = nullptr;
}


namespace {

// The access list of a file or folder as SDDL, read here the way an administrator's tool reads it.
std::wstring ReadAccessList(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &sd) != ERROR_SUCCESS)
    return L"(unreadable)";
  wchar_t* text = nullptr;
  std::wstring result = L"(unconvertible)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(sd);
  return result;
}

struct AccessEntry {
  std::wstring type, flags, rights, sid;
};

// The entries of an SDDL access list: "(A;OICI;FA;;;BA)" ...
std::vector<AccessEntry> Entries(const std::wstring& sddl) {
  std::vector<AccessEntry> entries;
  for (size_t open = sddl.find(L'('); open != std::wstring::npos; open = sddl.find(L'(', open + 1)) {
    const std::wstring body = sddl.substr(open + 1, sddl.find(L')', open) - open - 1);
    std::vector<std::wstring> parts;
    for (size_t start = 0;;) {
      const size_t semi = body.find(L';', start);
      parts.push_back(body.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
      if (semi == std::wstring::npos) break;
      start = semi + 1;
    }
    if (parts.size() >= 6) entries.push_back({parts[0], parts[1], parts[2], parts[5]});
  }
  return entries;
}

// Whether the rights of an entry let its holder create, change or delete files.
bool Writes(const std::wstring& rights) {
  if (rights.compare(0, 2, L"0x") == 0) {
    const unsigned long mask = wcstoul(rights.c_str() + 2, nullptr, 16);
    return (mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                    GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES)) != 0;
  }
  for (size_t at = 0; at + 1 < rights.size(); at += 2)
    for (const wchar_t* right : {L"FA", L"GA", L"GW", L"FW", L"WD", L"WO", L"SD", L"DC", L"CC"})
      if (rights.compare(at, 2, right) == 0) return true;
  return false;
}

std::wstring CurrentUserSidText() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  char buffer[256];
  DWORD size = 0;
  std::wstring result;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) result = text, LocalFree(text);
  }
  CloseHandle(token);
  return result;
}

}  // namespace

TEST_F(JavaFetch, TheUnpackFolderLetsOnlyAdministratorsWriteAndIsHeldWhileItRuns) {
  // The access list is read back here as an administrator's tool reads it. Wine keeps no access list
  // of its own: it shows one made from the Unix mode bits that it derived from the list it was given
  // (owner and SYSTEM full, others by the mode), and lets anybody write anyway. So under Wine this
  // checks what the derived list still shows (no one else may write, nothing inherited); the exact
  // protected list, and that a standard user is really kept out, only a real Windows shows.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  ServePinned("good-x64.zip");
  std::wstring folder_list, installer_list;
  bool renamed = true, deleted = true;
  window->java.BeforeInstallerStart = [&](const std::wstring& installer, const std::wstring&) {
    folder_list = ReadAccessList(window->java.UnpackFolder());
    installer_list = ReadAccessList(installer);
    renamed = MoveFileW(window->java.UnpackFolder().c_str(), (window->java.UnpackFolder() + L"-moved").c_str()) != FALSE;
    deleted = RemoveDirectoryW(window->java.UnpackFolder().c_str()) != FALSE;
  };
  window->FetchJava(L"64");
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  // Held: while anything from it may run, the folder can be neither renamed nor deleted.
  EXPECT_FALSE(renamed);
  EXPECT_FALSE(deleted);
  EXPECT_NO_THROW(platform::CheckNoLinkOnPath(window->java.UnpackFolder()));
  std::vector<std::wstring> allowed = {L"BA", L"SY"};
  // Not elevated, the user's own folder lists the user; under Wine the derived list names the owner,
  // the administrator running the tests.
  if (!platform::RunsElevated() || wine) allowed.push_back(CurrentUserSidText());
  // Protected ("P"): nothing is inherited from the parent, whatever it allows.
  if (!wine) {
    EXPECT_EQ(folder_list.rfind(L"D:P", 0), 0u) << app::WideToUtf8(folder_list);
  }
  for (const auto& [list, inherits] : {std::pair{folder_list, false}, std::pair{installer_list, true}}) {
    SCOPED_TRACE(app::WideToUtf8(list));
    const auto entries = Entries(list);
    EXPECT_FALSE(entries.empty());
    for (const AccessEntry& e : entries) {
      EXPECT_EQ(e.type, L"A");
      if (!inherits) {
        EXPECT_EQ(e.flags.find(L"ID"), std::wstring::npos);
      }
      if (Writes(e.rights)) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), e.sid), allowed.end()) << app::WideToUtf8(e.sid);
      }
    }
  }
  EXPECT_TRUE(InstallerRan(20000));
}

TEST_F(JavaFetch, AFileAddedToTheUnpackFolderAfterTheChecksStopsTheStart) {
  // A library the installer would load from its own folder, dropped in at the last moment. On Windows
  // the folder's access list keeps a standard user from adding it; Wine lets it in, and the start must
  // then find it.
  ServePinned("good-x64.zip");
  bool added = false;
  window->java.BeforeInstallerStart = [&](const std::wstring&, const std::wstring&) {
    added = CopyFileW((server->control + L"unsigned.exe").c_str(), (Java() + L"version.dll").c_str(), TRUE) != FALSE;
  };
  window->FetchJava(L"64");
  if (!added) {
    EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
    return;
  }
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"paketten gelmeyen bir dosya eklenmiş: \"version.dll\""))
      << app::WideToUtf8(answers.boxes[0].text);
  EXPECT_TRUE(NothingUnpacked());
  EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
  EXPECT_FALSE(InstallerRan(1500));
}

namespace {

// Turns the empty folder `link` into a junction to `target` (no privilege needed on Windows).
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  // REPARSE_DATA_BUFFER for a mount point: tag, lengths, then both names, each ended by a null.
  std::vector<BYTE> buffer(8 + 8 + (substitute.size() + target.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](size_t at, size_t value) { buffer[at] = static_cast<BYTE>(value), buffer[at + 1] = static_cast<BYTE>(value >> 8); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, target.size() * sizeof(wchar_t));
  memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  return ok != FALSE;
}

// Makes a link at `link` to the folder `target`: a junction, else a symbolic link through Windows, else
// a Linux one (Wine shows those as links where it supports them). True when Windows sees a reparse point.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  platform::CreateDir(link);
  const bool junction = MakeJunction(link, target);
  if (!junction) RemoveDirectoryW(link.c_str());
  if (!junction && !CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    using Fn = char*(CDECL*)(LPCWSTR);
    auto unix_name = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    if (!unix_name) return false;
    char* from = unix_name(target.c_str());
    char* parent = unix_name(link.substr(0, link.rfind(L'\\')).c_str());
    if (!from || !parent) return false;
    std::wstring command = L"Z:\\bin\\ln -s \"" + app::Utf8ToWide(from) + L"\" \"" + app::Utf8ToWide(parent) + L"/" +
                           link.substr(link.rfind(L'\\') + 1) + L"\"";
    HeapFree(GetProcessHeap(), 0, from);
    HeapFree(GetProcessHeap(), 0, parent);
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
      return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    PumpUntil([&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000);
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

TEST_F(JavaFetch, EmptyingAFolderNeverFollowsALinkInsideIt) {
  const std::wstring victim = folder + L"victim";
  const std::wstring emptied = folder + L"emptied";
  platform::CreateDir(victim);
  platform::WriteFileBytes(victim + L"\\precious.txt", "keep me");
  platform::CreateDir(emptied);
  platform::WriteFileBytes(emptied + L"\\plain.txt", "go");
  platform::CreateDir(emptied + L"\\real");
  platform::WriteFileBytes(emptied + L"\\real\\inner.txt", "go too");
  // Wine 8 makes no junction and shows a Linux symbolic link as a plain folder: nothing through the
  // Windows API can tell it from a folder, so the case runs only where links are seen as links (Windows,
  // a newer Wine).
  if (!MakeFolderLink(emptied + L"\\sub", victim)) GTEST_SKIP() << "this Wine shows no folder link as a reparse point";

  EXPECT_TRUE(platform::EmptyFolder(emptied));
  EXPECT_TRUE(HoldsNoFiles(emptied + L"\\"));
  EXPECT_EQ(GetFileAttributesW((emptied + L"\\sub").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(platform::ReadFileBytes(victim + L"\\precious.txt"), "keep me");

  // A link in place of the folder itself is not emptied either.
  ASSERT_TRUE(MakeFolderLink(folder + L"whole", victim));
  EXPECT_FALSE(platform::EmptyFolder(folder + L"whole"));
  EXPECT_EQ(platform::ReadFileBytes(victim + L"\\precious.txt"), "keep me");
  try {
    platform::CheckNoLinkOnPath(folder + L"whole\\precious.txt");
    ADD_FAILURE() << "the link on the path was not found";
  } catch (const velmora::Failure& e) {
    EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
    EXPECT_EQ(e.UserText(), L"\"" + folder + L"whole\" bir bağlantı (junction ya da sembolik bağ) ya da açılamıyor");
  }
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
    ServePinned(c.package);
    window->FetchJava(L"64");
    EXPECT_TRUE(answers.boxes.empty()) << app::WideToUtf8(answers.boxes.empty() ? L"" : answers.boxes[0].text);
    EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
    EXPECT_TRUE(InstallerRan(20000));
    const std::string text = ReadBinaryFile(log);
    const size_t line = text.rfind("check jre-7u60-windows-x64.exe");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find(c.logged, line), std::string::npos) << text.substr(line);
    ASSERT_TRUE(PumpUntil([&] { return platform::EmptyFolder(Java()); }, 20000));
  }
  // Another certificate of the same root, revoked in the same CRL: refused (one more in the table above).
  answers.boxes.clear();
  ServePinned("revoked2-x64.zip");
  window->FetchJava(L"64");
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
    java_fetch::JavaFetch::SilentInstaller = c.silent;
    ServePinned("good-x64.zip", "", c.settings);
    window->FetchJava(L"64");
    if (!c.switches) {
      ASSERT_EQ(answers.boxes.size(), 1u);
      EXPECT_TRUE(Contains(answers.boxes[0].text, L"SilentArgs")) << app::WideToUtf8(answers.boxes[0].text);
      EXPECT_FALSE(platform::FileExists(Java() + L"java.bat"));
      EXPECT_FALSE(InstallerRan(1000));
      EXPECT_FALSE(platform::DirectoryExists(L"C:\\velmora-tests\\injected"));
      continue;
    }
    ASSERT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
    std::wstring line = L"\"";
    for (wchar_t ch : Installer()) line += ch == L'%' ? std::wstring(L"%%") : std::wstring(1, ch);
    EXPECT_EQ(platform::ReadFileBytes(Java() + L"java.bat"), OemLine(line + L"\"" + c.switches));
    ASSERT_TRUE(InstallerRan(20000));
    // What the installer was given, as it recorded its own command line.
    const std::string ran = InstallerRecord(20000);
    ASSERT_FALSE(ran.empty());
    std::wstring given = c.switches;
    for (size_t at = given.find(L"%%"); at != std::wstring::npos; at = given.find(L"%%", at + 1)) given.erase(at, 1);
    if (given.empty())
      EXPECT_EQ(ran.find("/s"), std::string::npos) << ran;
    else
      EXPECT_NE(ran.find(app::WideToUtf8(given)), std::string::npos) << ran;
    ASSERT_TRUE(PumpUntil([&] { return platform::EmptyFolder(Java()); }, 20000));
    EXPECT_FALSE(java_fetch::JavaFetch::InstallerRunning());
  }
}

namespace {

// Whether a cmd started by this process still runs (java.bat's, for one).
bool OurCmdRuns() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  PROCESSENTRY32W entry{sizeof entry};
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"cmd.exe") == 0;
  CloseHandle(snapshot);
  return found;
}

// Sets an environment variable of this process (and so of the cmd it starts) for the object's life.
struct ScopedEnv {
  const wchar_t* name;
  ScopedEnv(const wchar_t* n, const std::wstring& value) : name(n) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name, nullptr); }
};

}  // namespace

// The installer has ended when java.bat's cmd and everything the installer started have ended; its exit
// code is logged once, and a non-zero one is the Java step's failure with the code in its reason.
TEST_F(JavaFetch, TheInstallerHasEndedWhenItAndWhatItStartedHaveEnded) {
  struct Case {
    const char* name;
    unsigned long code;
    bool helper;  // the installer leaves a helper running after it has ended
  } cases[] = {
      {"succeeds", 0, false},
      {"fails", 1603, false},
      {"succeeds and leaves a helper running", 0, true},
      {"fails and leaves a helper running", 7, true},
  };
  const std::wstring log = folder + L"installer.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring release = folder + L"release-helper";
    platform::DeleteFileIfExists(release);
    platform::DeleteFileIfExists(log);
    ScopedEnv exit_code(L"VELMORA_FAKE_INSTALLER_EXIT", std::to_wstring(c.code));
    ScopedEnv helper(L"VELMORA_FAKE_INSTALLER_LINGER", c.helper ? release : L"");
    ASSERT_TRUE(app::log::Open(log));
    ServePinned("good-x64.zip");
    window->FetchJava(L"64");
    ASSERT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
    if (c.helper) {
      // The installer and its cmd have ended; the helper it started still runs: not ended yet.
      ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(Java() + L"helper_started.txt") && !OurCmdRuns(); }, 30000));
      EXPECT_TRUE(java_fetch::JavaFetch::InstallerState().Running());
      EXPECT_TRUE(java_fetch::JavaFetch::InstallerRunning());
      platform::WriteFileBytes(release, "");
    }
    ASSERT_TRUE(PumpUntil([] { return java_fetch::JavaFetch::InstallerState().Ended(); }, 60000));
    const java_fetch::InstallerStatus status = java_fetch::JavaFetch::InstallerState();
    app::log::Close();
    EXPECT_EQ(status.exit_code, c.code);
    EXPECT_EQ(status.Failed(), c.code != 0);
    EXPECT_TRUE(InstallerRan(0));
    if (c.code != 0) {
      const velmora::Failure failure = status.AsFailure();
      EXPECT_TRUE(Contains(failure.UserText(), std::to_wstring(c.code))) << app::WideToUtf8(failure.UserText());
      EXPECT_EQ(failure.Code(), static_cast<long>(c.code));
      EXPECT_EQ(failure.Cause(), "java_installer_failed");
    }
    // Logged once, however often the state is asked for.
    const std::string written = ReadBinaryFile(log);
    const std::string line = "the Java installer has ended with exit code " + std::to_string(c.code);
    const size_t at = written.find(line);
    EXPECT_NE(at, std::string::npos) << written;
    EXPECT_EQ(written.find(line, at + 1), std::string::npos) << written;
  }
}

// A wizard without administrator rights would start an installer that elevates itself from a folder the
// user owns: nothing is requested, and the user reads why.
TEST_F(JavaFetch, ARunWithoutAdministratorRightsNeverRequestsThePackage) {
  ServePinned("good-x64.zip");
  platform::SetElevatedForTests(0);
  window->FetchJava(L"64");
  platform::SetElevatedForTests(-1);
  EXPECT_TRUE(window->FetchOutcome.Failed());
  ASSERT_NE(window->FetchOutcome.FailureOf(), nullptr);
  EXPECT_EQ(window->FetchOutcome.FailureOf()->Cause(), "not_elevated");
  EXPECT_TRUE(server->Requests().empty());
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_TRUE(Contains(answers.boxes[0].text, L"Java yalnızca kurulum yönetici olarak başlatıldığında kurulabilir"))
      << app::WideToUtf8(answers.boxes[0].text);
  EXPECT_TRUE(window->java.UnpackFolder().empty());
}
