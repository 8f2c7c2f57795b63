// The download's way out: through a real proxy on 127.0.0.2 ([Download] Proxy, the machine's WinHTTP
// setting), straight with "direct", a proxy that refuses or wants a login; and a package handed over with
// the deployment, which goes nowhere at all.
#include <windows.h>

#include <winhttp.h>

#include "app/app.h"
#include "base/log.h"
#include "platform/files.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The machine's WinHTTP proxy, as "netsh winhttp set proxy" writes it, for as long as the object lives.
class MachineProxy {
 public:
  explicit MachineProxy(const std::string& server) { Set(app::Utf8ToWide(server)); }
  ~MachineProxy() { Set(L""); }
  MachineProxy(const MachineProxy&) = delete;
  MachineProxy& operator=(const MachineProxy&) = delete;

 private:
  static void Set(std::wstring server) {
    WINHTTP_PROXY_INFO info{};
    info.dwAccessType = server.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = server.empty() ? nullptr : server.data();
    EXPECT_TRUE(WinHttpSetDefaultProxyConfiguration(&info)) << GetLastError();
  }
};

class ProxyDownload : public DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    proxy = &TestProxy::Get();
    proxy->SetMode("forward");
    log = folder + L"download.log";
    app::log::Open(log);
  }
  void TearDown() override {
    app::log::Close();
    DownloadTest::TearDown();
  }
  std::string LogText() const { return ReadBinaryFile(log); }

  TestProxy* proxy = nullptr;
  std::wstring log;
};

}  // namespace

TEST_F(ProxyDownload, ThePackageComesThroughTheProxyTheSettingsOrTheMachineNameAndDirectGoesStraight) {
  const struct Case {
    const char* name;
    bool tls;
    const char* setting;  // the [Download] Proxy line, "" for none; "@" stands for the proxy's address
    bool machine;         // the machine's WinHTTP setting names the proxy
    bool through_proxy;
    const char* source;   // in the log line that names the choice
  } cases[] = {
      {"setting, http", false, "@", false, true, "[Download] Proxy setting"},
      {"setting, https", true, "@", false, true, "[Download] Proxy setting"},
      {"machine, http", false, "", true, true, "machine's WinHTTP setting"},
      {"machine, https", true, "", true, true, "machine's WinHTTP setting"},
      {"direct over the machine's, http", false, "direct", true, false, "[Download] Proxy=direct"},
      {"direct over the machine's, https", true, "direct", true, false, "[Download] Proxy=direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder + L"setup\\");
    std::string setting = c.setting;
    if (setting == "@") setting = proxy->Address();
    const std::string line = setting.empty() ? "" : "Proxy=" + setting + "\r\n";
    if (c.tls)
      ServeOverTls("good-x64.zip", "", line);
    else
      ServePinned("good-x64.zip", "", line);
    proxy->SetMode("forward");
    std::unique_ptr<MachineProxy> machine;
    if (c.machine) machine = std::make_unique<MachineProxy>(proxy->Address());

    window->FetchJava(L"64");

    EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
    // The server answered in every case; the proxy saw the request only when it was chosen.
    ASSERT_EQ(server->Requests().size(), 1u);
    const std::vector<std::string> seen = proxy->Requests();
    if (c.through_proxy) {
      ASSERT_EQ(seen.size(), 1u);
      const std::string expected =
          c.tls ? "\"method\": \"CONNECT\", \"target\": \"127.0.0.1:" + std::to_string(server->tls_port) + "\""
                : "\"method\": \"GET\", \"target\": \"http://127.0.0.1:" + std::to_string(server->port) +
                      "/download/Kurulumlar/Setup/jre-7u60-windows-x64.zip\"";
      EXPECT_TRUE(Contains(seen[0], expected)) << seen[0];
    } else {
      EXPECT_TRUE(seen.empty()) << seen[0];
    }
    const std::string text = LogText();
    const std::string chosen = c.through_proxy ? "proxy: " + proxy->Address() + " for 127.0.0.1 (" + c.source
                                               : "proxy: none for 127.0.0.1 (" + std::string(c.source);
    EXPECT_TRUE(Contains(text, chosen)) << text;
    EXPECT_TRUE(Contains(window->FetchOutcome.Detail(), L"package downloaded from"));
    // Let the test installer end before the next case unpacks.
    PumpUntil([&] { return window->java.UnpackFolder().empty() || platform::FileExists(Unpacked() + L"installer_ran.txt"); },
              20000);
  }
}

TEST_F(ProxyDownload, AProxyThatRefusesOrWantsALoginIsNamedInTheReasonWithTheCauseProxy) {
  const struct Case {
    const char* name;
    bool tls;
    const char* mode;      // the proxy's behaviour; "closed": nothing listens at the proxy's address
    const wchar_t* told;   // a part of the reason the user reads
  } cases[] = {
      {"login, http", false, "login", L"kullanıcı adı ve parola istiyor"},
      // Windows hands a 407 to CONNECT back as the answer; Wine goes on to a handshake that fails.
      {"login, https", true, "login", L"kullanıcı adı ve parola"},
      {"nothing listens, http", false, "closed", L"Proxy sunucusuna bağlanılamadı"},
      {"nothing listens, https", true, "closed", L"Proxy sunucusuna bağlanılamadı"},
      {"refused tunnel, https", true, "refuse", L"güvenli bağlantı tünelini açmadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(folder + L"setup\\");
    answers.boxes.clear();
    const bool closed = std::string(c.mode) == "closed";
    const std::string address = closed ? "127.0.0.2:" + std::to_string(UnusedPort()) : proxy->Address();
    const std::string line = "Proxy=" + address + "\r\n";
    if (c.tls)
      ServeOverTls("good-x64.zip", "", line);
    else
      ServePinned("good-x64.zip", "", line);
    proxy->SetMode(closed ? "forward" : c.mode);

    window->FetchJava(L"64");

    ASSERT_TRUE(window->FetchOutcome.Failed());
    const velmora::Failure* failure = window->FetchOutcome.FailureOf();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->Cause(), "proxy") << app::WideToUtf8(failure->LogText());
    EXPECT_TRUE(Contains(failure->UserText(), c.told)) << app::WideToUtf8(failure->UserText());
    EXPECT_TRUE(Contains(failure->UserText(), app::Utf8ToWide(address))) << app::WideToUtf8(failure->UserText());
    // Told once, and never retried against a proxy that said no.
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(Contains(answers.boxes[0].text, app::Utf8ToWide(address)));
    EXPECT_TRUE(server->Requests().empty());
    if (!closed) {
      EXPECT_EQ(proxy->Requests().size(), 1u);
    }
  }
}

TEST_F(ProxyDownload, ALocalPackageIsCheckedAndStartedWithNoRequestAtAll) {
  // The machine's proxy and the server are both there: neither may hear of this run.
  MachineProxy machine(proxy->Address());
  const struct Case {
    const char* name;
    const char* package;    // in the test server's folder
    bool beside_the_exe;    // "LocalPackage=<name>" beside the exe, else a full path elsewhere
    bool pinned;
    const wchar_t* refused;  // nullptr: started
  } cases[] = {
      {"beside the exe", "good-x64.zip", true, false, nullptr},
      {"full path, pinned", "good-x64.zip", false, true, nullptr},
      // A pin does not spare a local package's code files their check.
      {"pinned, an unsigned library inside", "unsigneddll-x64.zip", true, true, L"helper.dll"},
      {"wrong pin", "good-x64.zip", true, false, L"SHA-256"},
      {"not there", nullptr, true, false, L"bulunamadı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers.boxes.clear();
    RemoveTree(folder + L"setup\\");
    const std::wstring elsewhere = folder + L"dagitim\\";
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    const std::wstring path = (c.beside_the_exe ? folder : elsewhere) + L"paket.zip";
    platform::DeleteFileIfExists(path);
    if (c.package) platform::WriteFileBytes(path, platform::ReadFileBytes(server->control + app::Utf8ToWide(c.package)));
    std::string settings = "LocalPackage=" + (c.beside_the_exe ? std::string("paket.zip") : app::WideToUtf8(path)) + "\r\n";
    if (c.pinned) settings += PinLines(c.package);
    if (std::string(c.name) == "wrong pin") settings += "Sha256X64=" + std::string(64, 'a') + "\r\n";
    // Plain HTTP with no pin: a download would be refused before any request; the local package is not
    // downloaded, so that rule is not its.
    WriteSettings(settings);
    server->Script("body=good-x64.zip\n");
    proxy->SetMode("forward");

    window->FetchJava(L"64");

    EXPECT_TRUE(server->Requests().empty()) << server->Requests()[0];
    EXPECT_TRUE(proxy->Requests().empty());
    EXPECT_FALSE(platform::FileExists(folder + L"setup\\jre-7u60-windows-x64.zip"));
    if (c.refused) {
      ASSERT_TRUE(window->FetchOutcome.Failed());
      ASSERT_EQ(answers.boxes.size(), 1u);
      EXPECT_TRUE(Contains(answers.boxes[0].text, c.refused)) << app::WideToUtf8(answers.boxes[0].text);
      // IT's file stays where IT put it.
      if (c.package) {
        EXPECT_TRUE(platform::FileExists(path));
      }
    } else {
      EXPECT_TRUE(window->FetchOutcome.Succeeded()) << app::WideToUtf8(window->FetchOutcome.Text());
      EXPECT_TRUE(answers.boxes.empty());
      EXPECT_TRUE(Contains(window->FetchOutcome.Detail(), L"LocalPackage " + path)) << app::WideToUtf8(window->FetchOutcome.Detail());
      EXPECT_TRUE(platform::FileExists(path));
      EXPECT_TRUE(PumpUntil([&] { return platform::FileExists(Unpacked() + L"installer_ran.txt"); }, 20000));
      const std::string text = LogText();
      EXPECT_TRUE(Contains(text, "package from LocalPackage " + app::WideToUtf8(path) + ": nothing is downloaded")) << text;
    }
  }
}
