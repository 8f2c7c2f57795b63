// A download on a poor line: the stall rule, retries of transient failures, resuming with Range and
// If-Range, and HTTPS with the certificate checked, against the scripted server on 127.0.0.1.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <random>

#include "app/app.h"
#include "app/controls.h"
#include "platform/files.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The offset a request asked for with "Range: bytes=N-", or -1 when it sent no Range.
long long RangeOf(const std::string& request) {
  const std::string key = "\"Range\": \"bytes=";
  const size_t at = request.find(key);
  return at == std::string::npos ? -1 : std::stoll(request.substr(at + key.size()));
}

class DownloadRetry : public DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    // 2 MB that do not compress, so every byte counts.
    std::mt19937 random(12);
    body.resize(2 * 1024 * 1024);
    for (char& c : body) c = static_cast<char>(random());
    platform::WriteFileBytes(server->control + L"big.bin", body);
    file = folder + L"setup\\package.zip";
  }

  bool Run(const std::wstring& url, int timeout_ms = 30000) { return DownloadAndWait(url, file, timeout_ms); }
  // No "<file>.<n>.part" is left in the folder.
  bool NoPartLeft() const {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((file + L".*.part").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    return false;
  }

  std::string body;
  std::wstring file;
};

// The test TLS root (and the signing root of the test packages) is trusted from before the first certificate check of this exe to its end: Wine
// keeps the Root store it read at the first chain it builds, and a root added later goes unseen.
class TlsRootEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TlsTestRoot>();
    TrustTestRoot();  // the packages' signing root, for the fetch below
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<TlsTestRoot> root_;
};
testing::Environment* const tls_root_environment = testing::AddGlobalTestEnvironment(new TlsRootEnvironment);

}  // namespace

TEST_F(DownloadRetry, ATricklingServerEndsWithTheStallReason) {
  // The product's rule is less than 1 KiB a second over 60 s; the window is made short here.
  EXPECT_EQ(platform::HttpClient{}.stall_window_ms, 60000);
  EXPECT_EQ(platform::HttpClient{}.stall_min_bytes_per_second, 1024);
  window->http->stall_window_ms = 3000;
  window->http->stall_min_bytes_per_second = 1024;
  // 200 bytes every 300 ms: data keeps coming (the receive time-out never fires), but too little of it.
  window->http->receive_timeout_ms = 60000;
  server->Script("body=big.bin\nchunk=200\ndelay_ms=300\n");
  ASSERT_TRUE(Run(Url(L"/p.zip"), 90000));
  EXPECT_TRUE(window->DownloadOutcome().Failed());
  EXPECT_TRUE(Contains(DownloadError(), L"İndirme durdu")) << app::WideToUtf8(DownloadError());
  EXPECT_TRUE(Contains(DownloadError(), L" 3 saniyedir")) << app::WideToUtf8(DownloadError());
  EXPECT_EQ(server->Requests().size(), 1u);  // a stall is not retried
  EXPECT_FALSE(platform::FileExists(file));
  EXPECT_TRUE(NoPartLeft());
}

TEST_F(DownloadRetry, TotalSilenceEndsByTheStallRuleNotTheReceiveTimeOut) {
  // The receive time-out is far longer than the window: the rule alone must end the wait, also across
  // a retry and its pause.
  window->http->receive_timeout_ms = 60000;
  window->http->stall_window_ms = 3000;
  window->http->retry_delays_ms = {500, 500, 500};
  server->Script("body=big.bin\nstall_after=0\n1.status=503\n");
  ASSERT_TRUE(Run(Url(L"/p.zip")));
  ASSERT_NE(window->DownloadOutcome().FailureOf(), nullptr);
  // Ended by the rule (a stall), not by the receive time-out (a transient failure, retried).
  EXPECT_EQ(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kStalled);
  EXPECT_TRUE(Contains(DownloadError(), L"İndirme durdu")) << app::WideToUtf8(DownloadError());
  EXPECT_EQ(server->Requests().size(), 2u);
  EXPECT_TRUE(NoPartLeft());
}

TEST_F(DownloadRetry, SilenceAfterAFastStartEndsByTheStallRule) {
  // A fast start, then nothing: the last reads before the silence carry more than a window's worth in
  // less than the rule's sampling step, and the rule must still fire a window after them.
  window->http->receive_timeout_ms = 60000;
  window->http->stall_window_ms = 3000;
  window->http->retry_delays_ms = {500, 500, 500};
  server->Script("body=big.bin\nstall_after=200000\n");
  ASSERT_TRUE(Run(Url(L"/p.zip")));
  EXPECT_TRUE(window->DownloadOutcome().Failed());
  EXPECT_TRUE(Contains(DownloadError(), L"İndirme durdu")) << app::WideToUtf8(DownloadError());
  EXPECT_EQ(server->Requests().size(), 1u);  // the receive that waits ends by the rule, which is not retried
  EXPECT_TRUE(NoPartLeft());
}

TEST_F(DownloadRetry, AResetAt80PercentResumesWithRangeAndTheFileIsByteExact) {
  struct Case {
    const char* validators;
    const char* if_range;  // what the second request must carry
  } cases[] = {{"on", "\"If-Range\": \"\\\"v1\\\"\""},
               {"lastmod", "\"If-Range\": \"Sat, 12 Dec 2026 10:00:00 GMT\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validators);
    platform::DeleteFileIfExists(file);
    const size_t cut = body.size() * 8 / 10;
    server->Script("body=big.bin\nchunk=16384\nvalidators=" + std::string(c.validators) +
                   "\n1.reset_after=" + std::to_string(cut) + "\n");
    TextRecorder line(window->position_label);
    ASSERT_TRUE(Run(Url(L"/p.zip")));
    EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
    ASSERT_TRUE(platform::FileExists(file));
    EXPECT_TRUE(platform::ReadFileBytes(file) == body);
    EXPECT_TRUE(NoPartLeft());
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RangeOf(requests[0]), -1);
    // The rest was asked from where the file ended: past the start, not past the reset (a reset drops
    // what the client had not read yet).
    const long long from = RangeOf(requests[1]);
    EXPECT_GT(from, 0);
    EXPECT_LE(from, static_cast<long long>(cut));
    EXPECT_TRUE(Contains(requests[1], c.if_range)) << requests[1];
    EXPECT_NE(std::find(line.texts.begin(), line.texts.end(), L"Yeniden deneniyor (1/3)..."), line.texts.end());
  }
}

TEST_F(DownloadRetry, WithoutAUsableValidatorTheRetryStartsFromZero) {
  struct Case {
    const char* name;
    std::string scenario;
    size_t requests;
    long long second_range;  // -1: no Range on the second request
  } cases[] = {
      // No ETag and no Last-Modified: nothing to resume against.
      {"no validators", "validators=off\n1.reset_after=1500000\n", 2, -1},
      // The file changed between the tries: If-Range fails and the server sends all of it (200).
      {"changed file", "1.reset_after=1500000\n2.etag=\"v2\"\n", 2, 0},
      // A server that ignores Range answers 200 with the whole body.
      {"no range support", "ranges=off\n1.reset_after=1500000\n", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileIfExists(file);
    server->Script("body=big.bin\nchunk=16384\n" + c.scenario);
    ASSERT_TRUE(Run(Url(L"/p.zip")));
    EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
    EXPECT_TRUE(platform::ReadFileBytes(file) == body);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), c.requests);
    if (c.second_range < 0) {
      EXPECT_EQ(RangeOf(requests[1]), -1);
    } else {
      EXPECT_GT(RangeOf(requests[1]), 0);
    }
  }
}

TEST_F(DownloadRetry, TransientFailuresAreRetriedThreeTimesOthersNever) {
  struct Case {
    const char* name;
    std::string scenario;
    bool finished;
    size_t requests;
  } cases[] = {
      {"503 then 200", "1.status=503\n", true, 2},
      {"500 three times then 200", "1.status=500\n2.status=502\n3.status=503\n", true, 4},
      {"500 always", "status=500\n", false, 4},
      {"cut short every time", "cut_after=1000\nvalidators=off\n", false, 4},
      {"404", "status=404\nbody=\n", false, 1},
      {"403", "status=403\nbody=\n", false, 1},
      {"redirect", "status=302\nlocation=http://127.0.0.1:1/elsewhere.zip\nbody=\n", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileIfExists(file);
    server->Script("body=big.bin\n" + c.scenario);
    TextRecorder line(window->position_label);
    ASSERT_TRUE(Run(Url(L"/p.zip")));
    EXPECT_EQ(Finished(), c.finished) << app::WideToUtf8(DownloadError());
    EXPECT_EQ(server->Requests().size(), c.requests);
    const auto retry_lines = std::count_if(line.texts.begin(), line.texts.end(),
                                           [](const std::wstring& t) { return t.rfind(L"Yeniden deneniyor (", 0) == 0; });
    EXPECT_EQ(static_cast<size_t>(retry_lines), c.requests - 1);
    if (c.finished) {
      EXPECT_TRUE(platform::ReadFileBytes(file) == body);
    }
    EXPECT_TRUE(NoPartLeft());
    if (!c.finished) {
      EXPECT_FALSE(platform::FileExists(file));
    }
  }
}

TEST_F(DownloadRetry, ACancelDuringTheBackOffReturnsAtOnce) {
  // A pause that no test run outlasts: only the cancel can end it.
  window->http->retry_delays_ms = {600000, 600000, 600000};
  server->Script("status=503\n");
  TextRecorder line(window->position_label);
  window->StartDownload(Url(L"/p.zip"), file);
  ASSERT_TRUE(PumpUntil([&] { return app::GetText(window->position_label) == L"Yeniden deneniyor (1/3)..."; }, 10000));
  window->CancelDownload();
  ASSERT_NE(window->DownloadOutcome().FailureOf(), nullptr);
  EXPECT_EQ(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kCanceled);
  // Not only the window: the worker itself leaves its pause and ends without trying again.
  ASSERT_TRUE(PumpUntil([] { return DownloadThread == nullptr; }, 60000));
  EXPECT_EQ(window->DownloadOutcome().FailureOf()->Kind(), velmora::FailureKind::kCanceled);
  EXPECT_EQ(server->Requests().size(), 1u);
  EXPECT_FALSE(platform::FileExists(file));
  EXPECT_TRUE(NoPartLeft());
}

TEST_F(DownloadRetry, HttpsWorksWithATrustedRootAndAnUntrustedCertificateIsRefused) {
  // The test root is trusted by this exe's environment (above).
  server->Script("body=big.bin\n");
  {
    ASSERT_TRUE(Run(L"https://127.0.0.1:" + std::to_wstring(server->tls_port) + L"/p.zip"));
    ASSERT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
    EXPECT_TRUE(platform::ReadFileBytes(file) == body);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Contains(requests[0], "\"tls\": true"));

    // A certificate from a root nobody trusts: refused before any request is sent, and not retried.
    server->Script("body=big.bin\n");
    platform::DeleteFileIfExists(file);
    ASSERT_TRUE(Run(L"https://127.0.0.1:" + std::to_wstring(server->tls_untrusted_port) + L"/p.zip"));
    EXPECT_TRUE(window->DownloadOutcome().Failed());
    EXPECT_TRUE(Contains(DownloadError(), L"sertifika")) << app::WideToUtf8(DownloadError());
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_TRUE(NoPartLeft());
  }
}

TEST_F(DownloadRetry, AHostWrittenWithHttpsFetchesTheJavaPackageOverTls) {
  // The settings name the server with its scheme; the fetch, the checks and the installer's start are
  // the same as over plain HTTP.
  platform::WriteFileBytes(folder + L"VelmoraSetup.ini",
                           "[Download]\r\nHost=https://127.0.0.1:" + std::to_string(server->tls_port) +
                               "\r\nPublisher=" + kTestPublisher + "\r\n");
  server->Script("body=good-x64.zip\n");
  window->FetchJava(L"64");
  EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Contains(requests[0], "\"tls\": true"));
  EXPECT_TRUE(Contains(requests[0], "\"path\": \"/download/Kurulumlar/Setup/jre-7u60-windows-x64.zip\""));
  EXPECT_TRUE(PumpUntil([&] { return platform::FileExists(Unpacked() + L"installer_ran.txt"); }, 20000));
}

TEST_F(DownloadRetry, ANewDownloadWhileACancelledOneStillHangsKeepsItsOwnFile) {
  // As in the wizard: the first window's download stalls and is cancelled, and a new window fetches the
  // same file at once, while the cancelled worker may still hang in its read (under Wine it ends only
  // when its receive times out or the server lets go).
  server->Script("body=big.bin\nchunk=4096\ndelay_ms=5\n1.stall_after=65536\n");
  window->StartDownload(Url(L"/p.zip"), file);
  ASSERT_TRUE(PumpUntil([&] { return SendMessageW(window->file_bar, PBM_GETPOS, 0, 0) >= 32768; }, 10000));
  window->CancelDownload();
  // Usually still hanging in its read; on a busy machine its read may already have been let go, and
  // then the new download must do just as well.
  TUptDownloadThread* const cancelled = DownloadThread;

  TFDosyaIndir second;
  FDosyaIndir = &second;
  second.Create(nullptr);
  second.http->retry_delays_ms = {100, 100, 100};
  server->Script("body=big.bin\n");
  second.StartDownload(Url(L"/p.zip"), file);
  EXPECT_NE(DownloadThread, cancelled);
  ASSERT_TRUE(PumpUntil([&] { return second.DownloadOutcome().Ran(); }, 30000));
  EXPECT_TRUE(second.DownloadOutcome().Succeeded()) << app::WideToUtf8(second.DownloadOutcome().Text());
  EXPECT_TRUE(platform::ReadFileBytes(file) == body);

  // The cancelled worker ends without trying again and without touching the new file.
  server->Release();
  PumpFor(6000);  // past the 5 s receive time-out of the test fixture
  EXPECT_EQ(server->Requests().size(), 1u);
  EXPECT_TRUE(platform::ReadFileBytes(file) == body);
  EXPECT_TRUE(NoPartLeft());
  FDosyaIndir = window.get();
}

TEST_F(DownloadRetry, ABodyPastTheLimitStopsAtOnceAndLeavesNoPartFile) {
  struct Case {
    const char* name;
    std::string scenario;
    const wchar_t* told;
  } cases[] = {
      // No length and zeros without end: stopped as the bytes pass the limit.
      {"endless body", "body=\nlength=none\nendless=on\n", L"sunucu şimdiden"},
      // A length above the limit: stopped before a byte of the body is kept.
      {"announced too large", "body=big.bin\n", L"sunucu dosyanın 2097152 bayt olduğunu bildiriyor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileIfExists(file);
    server->Script(c.scenario);
    ASSERT_TRUE(DownloadAndWait(Url(L"/p.zip"), file, 30000, 1 << 20));
    EXPECT_TRUE(window->DownloadOutcome().Failed());
    EXPECT_TRUE(Contains(DownloadError(), L"izin verilen en çok 1 MB (MaxPackageMB ayarı)"))
        << app::WideToUtf8(DownloadError());
    EXPECT_TRUE(Contains(DownloadError(), c.told)) << app::WideToUtf8(DownloadError());
    EXPECT_EQ(server->Requests().size(), 1u);  // not retried
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_TRUE(NoPartLeft());
  }
}

TEST_F(DownloadRetry, A206EndingShortOfTheWholeIsResumedNotTakenAsTheFile) {
  struct Case {
    const char* name;
    std::string scenario;
    bool finished;
  } cases[] = {
      // The second answer stops 700000 bytes before the end: the third asks for those.
      {"short once", "1.reset_after=600000\n2.range_short=700000\n", true},
      // Every range short: the third answer's range is empty, which no server may send.
      {"short always", "1.reset_after=600000\nrange_short=100\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileIfExists(file);
    server->Script("body=big.bin\nchunk=16384\n" + c.scenario);
    ASSERT_TRUE(Run(Url(L"/p.zip")));
    EXPECT_EQ(Finished(), c.finished) << app::WideToUtf8(DownloadError());
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(RangeOf(requests[2]), static_cast<long long>(body.size()) - (c.finished ? 700000 : 100));
    if (c.finished) {
      EXPECT_TRUE(platform::ReadFileBytes(file) == body);
    } else {
      EXPECT_FALSE(platform::FileExists(file));
    }
    EXPECT_TRUE(NoPartLeft());
  }
}

namespace {

// A scanner that holds the package of an earlier download open, without delete sharing, until a moment
// after the new body is whole in its part file: just when the download puts it in place.
struct PackageScanner {
  std::wstring target, part_pattern;
  size_t whole = 0;
  bool held = false;
};

DWORD WINAPI ScanUntilTheBodyIsWhole(LPVOID parameter) {
  auto& scanner = *static_cast<PackageScanner*>(parameter);
  HANDLE file = CreateFileW(scanner.target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  scanner.held = true;
  for (int i = 0; i < 3000; ++i) {  // at most ~30 s
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(scanner.part_pattern.c_str(), &found);
    const bool whole = search != INVALID_HANDLE_VALUE && found.nFileSizeLow >= scanner.whole;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    if (whole) break;
    Sleep(10);
  }
  Sleep(300);
  CloseHandle(file);
  return 0;
}

}  // namespace

// The part file is put in place over a package a scanner is looking at: the rename waits it out.
TEST_F(DownloadRetry, APackageHeldByAScannerIsReplacedOnceItLetsGo) {
  CreateDirectoryW((folder + L"setup").c_str(), nullptr);
  platform::WriteFileBytes(file, "an earlier run's package");
  server->Script("body=big.bin\n");
  PackageScanner scanner{file, file + L".*.part", body.size()};
  HANDLE thread = CreateThread(nullptr, 0, &ScanUntilTheBodyIsWhole, &scanner, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (!scanner.held && WaitForSingleObject(thread, 10) == WAIT_TIMEOUT) {
  }
  ASSERT_TRUE(scanner.held) << "the scanner could not open the package";
  ASSERT_TRUE(Run(Url(L"/p.zip")));
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
  EXPECT_TRUE(platform::ReadFileBytes(file) == body);
  EXPECT_TRUE(NoPartLeft());
}
