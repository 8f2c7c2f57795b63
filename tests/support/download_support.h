#pragma once
// What the download tests share: the scripted Python HTTP server on 127.0.0.1 (started once per test
// exe, from inside Wine, which runs a Linux program handed to CreateProcess), the test installer and
// packages it makes, and a fixture with a download window of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "download/download_window.h"
#include "support/answers_support.h"

// SHA-256 of a file's content in lower-case hex, as a pin in the settings file names it.
std::string Sha256OfFile(const std::wstring& path);

class TestHttpServer {
 public:
  // Starts the server on first use (about 5-10 s: it makes keys, signed installers and packages, unless
  // VELMORA_TEST_FIXTURES names a folder where the test run made them once).
  // Throws std::runtime_error when it cannot start.
  static TestHttpServer& Get();

  int port = 0;
  // The same server over TLS: a certificate for 127.0.0.1 from the test TLS root (see TlsTestRoot), and
  // one from another root that nothing trusts.
  int tls_port = 0, tls_untrusted_port = 0;
  std::wstring control;  // the server's folder (Windows path, trailing backslash): packages, logs

  // Replaces the scenario: key=value lines (see http_server.py); also forgets earlier requests.
  void Script(const std::string& scenario);
  // The requests since the last Script, one JSON text each.
  std::vector<std::string> Requests() const;
  // Ends a stall_after in progress.
  void Release();

 private:
  TestHttpServer() = default;
  void Start();
};

// The test proxy (http_proxy.py) on 127.0.0.2, started once per test exe: it forwards GET and tunnels
// CONNECT to 127.0.0.0/8, and logs every request it is sent.
class TestProxy {
 public:
  // Starts it on first use; throws std::runtime_error when it cannot start.
  static TestProxy& Get();
  int port = 0;
  std::wstring control;  // its folder (Windows path, trailing backslash)
  std::string Address() const { return "127.0.0.2:" + std::to_string(port); }
  // "forward", "login" (407 to everything) or "refuse" (403 to everything); also forgets earlier requests.
  void SetMode(const std::string& mode);
  // The requests since the last SetMode, one JSON text each ("method", "target").
  std::vector<std::string> Requests() const;

 private:
  TestProxy() = default;
};

// The subject name on the certificate that signs the test installers (issued by the trusted test root).
inline constexpr char kTestPublisher[] = "Velmora Test trusted Publisher";

// Deletes the folders that fetches unpacked into (a test owns them all), where nothing runs from them.
void RemoveRunFolders();

// A port on 127.0.0.1 that nothing listens on.
int UnusedPort();
// Adds the test packages' root certificates (made by the server for this run) to the machine's Root store:
// the one of the test publisher, and the one whose certificates name a CRL on the server.
void TrustTestRoot();
// The test TLS root in the current user's Root store, for as long as the object lives: only this test
// prefix trusts it, and only while a test needs it.
class TlsTestRoot {
 public:
  TlsTestRoot();
  ~TlsTestRoot();
  TlsTestRoot(const TlsTestRoot&) = delete;
  TlsTestRoot& operator=(const TlsTestRoot&) = delete;
};
// Records every text set on a control (WM_SETTEXT), in order.
class TextRecorder {
 public:
  explicit TextRecorder(HWND control);
  ~TextRecorder();
  std::vector<std::wstring> texts;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  HWND control_;
};

class DownloadTest : public testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Writes the settings file with Host=127.0.0.1:<port> (plain HTTP), the test publisher (and more lines
  // when given). With tls, Host=https://127.0.0.1:<tls port> instead (port is then ignored).
  void WriteSettings(const std::string& extra_lines = "", int port = -1, bool tls = false);
  // The settings lines that pin both package widths to the SHA-256 of a package the server makes.
  std::string PinLines(const std::string& package) const;
  // Serves the package over plain HTTP with its pin in the settings (what a clinic without HTTPS
  // configures); the scenario's other lines and more settings lines may be given.
  void ServePinned(const std::string& package, const std::string& scenario = "", const std::string& settings = "");
  // Serves the package over HTTPS without a pin: the publisher check alone.
  void ServeOverTls(const std::string& package, const std::string& scenario = "", const std::string& settings = "");
  // The folder the last fetch unpacked into, with a trailing backslash ("\" before one was made).
  std::wstring Unpacked() const;
  // Starts a download of url into file (at most max_bytes, 0: no limit) and pumps until it has ended and
  // its worker is gone (or timeout_ms).
  bool DownloadAndWait(const std::wstring& url, const std::wstring& file, int timeout_ms = 20000,
                       int64_t max_bytes = 0);
  // Whether the last download started in the window succeeded (its file in place).
  bool Finished() const { return window->DownloadOutcome().Succeeded(); }
  // The user's text of the failure that ended the last download; empty unless it failed.
  std::wstring DownloadError() const {
    const velmora::Failure* failure = window->DownloadOutcome().FailureOf();
    return failure ? failure->UserText() : std::wstring();
  }
  // Lets a worker that is still running end, so that the next test starts clean.
  void DrainWorker(int timeout_ms = 40000);
  std::wstring Url(const std::wstring& path) const;

  std::wstring folder;  // the program folder, trailing backslash
  ScriptedAnswers answers;
  std::unique_ptr<TFDosyaIndir> window;
  TestHttpServer* server = nullptr;
};
