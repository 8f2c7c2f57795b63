#include "support/download_support.h"

#include <windows.h>

#include <commctrl.h>
#include <wincrypt.h>

#include <cstdlib>
#include <stdexcept>

#include "app/app.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "platform/settings.h"
#include "platform/trust.h"
#include "support/wizard_support.h"

namespace {

// Wine's own export: the Linux path of a Windows path.
std::string UnixPath(const std::wstring& windows_path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  static auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!fn) throw std::runtime_error("not running under Wine: the test HTTP server needs wine_get_unix_file_name");
  char* unix_path = fn(windows_path.c_str());
  if (!unix_path) throw std::runtime_error("no Linux path for " + app::WideToUtf8(windows_path));
  std::string result = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

std::wstring Env(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

// This file's folder in the source tree (CMake compiles with absolute paths).
std::string SupportFolder() {
  std::string file = __FILE__;
  return file.substr(0, file.find_last_of("/\\") + 1);
}

void StopServer() {
  TestHttpServer& server = TestHttpServer::Get();
  platform::WriteFileBytes(server.control + L"stop", "");
}

}  // namespace

TestHttpServer& TestHttpServer::Get() {
  static TestHttpServer* server = nullptr;
  if (!server) {
    server = new TestHttpServer();
    server->Start();
    std::atexit(&StopServer);
  }
  return *server;
}

namespace {

// Starts a Python script of the test support with its arguments; Wine gives no handle to wait on.
void StartPython(const std::string& script, const std::wstring& arguments) {
  std::wstring python = Env(L"VELMORA_PYTHON");
  if (python.empty()) python = L"Z:\\usr\\bin\\python3";
  std::wstring command = L"\"" + python + L"\" \"" + app::Utf8ToWide(SupportFolder() + script) + L"\" " + arguments;
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(python.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    throw std::runtime_error("cannot start " + script + " (" + std::to_string(GetLastError()) + ")");
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
}

void StopProxy() { platform::WriteFileBytes(TestProxy::Get().control + L"stop_proxy", ""); }

}  // namespace

TestProxy& TestProxy::Get() {
  static TestProxy* proxy = nullptr;
  if (proxy) return *proxy;
  auto* made = new TestProxy();
  CreateDirectoryW(L"C:\\velmora-tests", nullptr);
  made->control = L"C:\\velmora-tests\\http-proxy-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  RemoveTree(made->control);
  CreateDirectoryW(made->control.c_str(), nullptr);
  StartPython("http_proxy.py", L"--lifetime 1200 --host 127.0.0.2 --control \"" +
                                   app::Utf8ToWide(UnixPath(made->control)) + L"\"");
  const DWORD start = GetTickCount();
  while (!platform::FileExists(made->control + L"proxy_port")) {
    if (GetTickCount() - start > 60000) throw std::runtime_error("the test proxy did not start");
    Sleep(50);
  }
  made->port = std::stoi(platform::ReadFileBytes(made->control + L"proxy_port"));
  proxy = made;
  std::atexit(&StopProxy);
  return *proxy;
}

void TestProxy::SetMode(const std::string& mode) {
  platform::DeleteFileIfExists(control + L"proxy-requests.log");
  platform::WriteFileBytes(control + L"proxy_mode.txt", mode);
}

std::vector<std::string> TestProxy::Requests() const {
  std::vector<std::string> lines;
  if (!platform::FileExists(control + L"proxy-requests.log")) return lines;
  const std::string text = platform::ReadFileBytes(control + L"proxy-requests.log");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

void TestHttpServer::Start() {
  CreateDirectoryW(L"C:\\velmora-tests", nullptr);
  control = L"C:\\velmora-tests\\http-server-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  RemoveTree(control);
  CreateDirectoryW(control.c_str(), nullptr);
  std::wstring python = Env(L"VELMORA_PYTHON");
  if (python.empty()) python = L"Z:\\usr\\bin\\python3";
  const std::wstring installer = app::ExeFolder() + L"fake_installer.exe";
  if (!platform::FileExists(installer)) throw std::runtime_error("fake_installer.exe is missing beside the test exe");
  std::wstring command = L"\"" + python + L"\" \"" + app::Utf8ToWide(SupportFolder() + "http_server.py") +
                         L"\" --lifetime 1200 --control \"" + app::Utf8ToWide(UnixPath(control)) +
                         L"\" --installer \"" + app::Utf8ToWide(UnixPath(installer)) + L"\" --tls";
  // The keys and signed packages that the test run made once (a Linux folder), when it did.
  const std::wstring fixtures = Env(L"VELMORA_TEST_FIXTURES");
  if (!fixtures.empty()) command += L" --fixtures \"" + fixtures + L"\"";
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  // Wine runs a Linux program handed to CreateProcess; it gives no handle to wait on, so the server
  // reports by the files it writes.
  if (!CreateProcessW(python.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    throw std::runtime_error("cannot start the test HTTP server (" + std::to_string(GetLastError()) + ")");
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 90000) {
    if (platform::FileExists(control + L"port")) {
      port = std::stoi(platform::ReadFileBytes(control + L"port"));
      tls_port = std::stoi(platform::ReadFileBytes(control + L"tls_port"));
      tls_untrusted_port = std::stoi(platform::ReadFileBytes(control + L"tls_untrusted_port"));
      return;
    }
    if (platform::FileExists(control + L"error.txt"))
      throw std::runtime_error("test HTTP server: " + platform::ReadFileBytes(control + L"error.txt"));
    Sleep(50);
  }
  throw std::runtime_error("the test HTTP server did not start");
}

void TestHttpServer::Script(const std::string& scenario) {
  platform::DeleteFileIfExists(control + L"requests.log");
  platform::DeleteFileIfExists(control + L"release");
  platform::WriteFileBytes(control + L"scenario.txt", scenario);
}

std::vector<std::string> TestHttpServer::Requests() const {
  std::vector<std::string> lines;
  if (!platform::FileExists(control + L"requests.log")) return lines;
  const std::string text = platform::ReadFileBytes(control + L"requests.log");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

void TestHttpServer::Release() { platform::WriteFileBytes(control + L"release", ""); }

// Port 1 (tcpmux) is privileged and served by nothing on a test machine: a connection there is refused.
int UnusedPort() { return 1; }

void TrustTestRoot() {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) throw std::runtime_error("cannot open the Root store");
  for (const wchar_t* name : {L"trusted-ca.der", L"revoking-ca.der"}) {
    const std::string der = platform::ReadFileBytes(TestHttpServer::Get().control + name);
    if (!CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      CertCloseStore(root, 0);
      throw std::runtime_error("cannot add a test root certificate");
    }
  }
  CertCloseStore(root, 0);
}

namespace {

HCERTSTORE CurrentUserRoot() {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) throw std::runtime_error("cannot open the current user's Root store");
  return root;
}

}  // namespace

TlsTestRoot::TlsTestRoot() {
  const std::string der = platform::ReadFileBytes(TestHttpServer::Get().control + L"tls-root.der");
  HCERTSTORE root = CurrentUserRoot();
  const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                   static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                   nullptr);
  CertCloseStore(root, 0);
  if (!ok) throw std::runtime_error("cannot add the test TLS root");
}

TlsTestRoot::~TlsTestRoot() {
  const std::string der = platform::ReadFileBytes(TestHttpServer::Get().control + L"tls-root.der");
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size()));
  if (!wanted) return;
  HCERTSTORE root = CurrentUserRoot();
  // CertDeleteCertificateFromStore frees the context it is given.
  if (PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr))
    CertDeleteCertificateFromStore(found);
  CertCloseStore(root, 0);
  CertFreeCertificateContext(wanted);
}

TextRecorder::TextRecorder(HWND control) : control_(control) {
  SetWindowSubclass(control_, &TextRecorder::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
}

TextRecorder::~TextRecorder() { RemoveWindowSubclass(control_, &TextRecorder::Proc, 1); }

LRESULT CALLBACK TextRecorder::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  if (message == WM_SETTEXT) {
    auto* self = reinterpret_cast<TextRecorder*>(data);
    self->texts.emplace_back(lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"");
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void DownloadTest::SetUp() {
  server = &TestHttpServer::Get();
  RemoveRunFolders();
  folder = FreshTestFolder();
  app::SetProgramFolder(folder);
  WriteSettings();
  window = std::make_unique<TFDosyaIndir>();
  FDosyaIndir = window.get();
  window->Create(nullptr);
  // Short time-outs keep a test that stalls the server short; the product keeps its own.
  window->http->receive_timeout_ms = 5000;
  // Three retries as in the product, with short pauses.
  window->http->retry_delays_ms = {100, 100, 100};
  ShowWindow(window->Handle(), SW_SHOWNOACTIVATE);
}

void DownloadTest::TearDown() {
  server->Release();
  DrainWorker();
  window.reset();
  FDosyaIndir = nullptr;
  app::SetProgramFolder(L"");
  platform::SetSettingsFile(L"");
}

void DownloadTest::DrainWorker(int timeout_ms) {
  PumpUntil([] { return DownloadThread == nullptr; }, timeout_ms);
  // A worker given up by a cancel ends on its own; give its last messages a moment.
  PumpFor(50);
}

void DownloadTest::WriteSettings(const std::string& extra_lines, int port, bool tls) {
  const std::wstring file = folder + L"VelmoraSetup.ini";
  const std::string host = tls ? "https://127.0.0.1:" + std::to_string(server->tls_port)
                               : "127.0.0.1:" + std::to_string(port < 0 ? server->port : port);
  // The test packages' publisher; a Publisher line among the extra lines comes first and wins.
  platform::WriteFileBytes(file, "[Download]\r\nHost=" + host + "\r\n" + extra_lines + "Publisher=" + kTestPublisher +
                                     "\r\n");
  platform::SetSettingsFile(file);
}

std::string DownloadTest::PinLines(const std::string& package) const {
  const std::string digest = Sha256OfFile(server->control + app::Utf8ToWide(package));
  return "Sha256X64=" + digest + "\r\nSha256I586=" + digest + "\r\n";
}

void DownloadTest::ServePinned(const std::string& package, const std::string& scenario, const std::string& settings) {
  WriteSettings(PinLines(package) + settings);
  server->Script("body=" + package + "\n" + scenario);
}

void DownloadTest::ServeOverTls(const std::string& package, const std::string& scenario, const std::string& settings) {
  WriteSettings(settings, -1, true);
  server->Script("body=" + package + "\n" + scenario);
}

std::wstring DownloadTest::Unpacked() const { return window->java.UnpackFolder() + L"\\"; }

void RemoveRunFolders() {
  const std::wstring parent = platform::RunFolderParent();
  for (const std::wstring& name : platform::FoldersStartingWith(parent, L"VelmoraSetup-java-")) {
    const std::wstring path = parent + L"\\" + name;
    if (platform::EmptyFolder(path)) RemoveDirectoryW(path.c_str());
  }
}

std::wstring DownloadTest::Url(const std::wstring& path) const {
  return L"http://127.0.0.1:" + std::to_wstring(server->port) + path;
}

bool DownloadTest::DownloadAndWait(const std::wstring& url, const std::wstring& file, int timeout_ms,
                                   int64_t max_bytes) {
  window->StartDownload(url, file, max_bytes);
  return PumpUntil([&] { return window->DownloadOutcome().Ran() && DownloadThread == nullptr; }, timeout_ms);
}

std::string Sha256OfFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + app::WideToUtf8(path));
  try {
    platform::Sha256 hash;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
        throw std::runtime_error("cannot hash " + app::WideToUtf8(path));
      if (got == 0) break;
      hash.Add(buffer.data(), got);
    }
    CloseHandle(file);
    return hash.HexDigest();
  } catch (...) {
    CloseHandle(file);
    throw;
  }
}
