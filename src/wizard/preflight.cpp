#include "wizard/preflight.h"

#include <windows.h>

#include <array>
#include <functional>
#include <optional>

#include "app/app.h"
#include "app/exit_codes.h"
#include "base/error.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/launcher.h"
#include "platform/odbc_session.h"
#include "platform/preflight_readers.h"
#include "platform/result_file.h"
#include "platform/run_identity.h"
#include "platform/safe_folder.h"
#include "platform/settings.h"
#include "platform/start_checks.h"
#include "platform/tool_files.h"
#include "platform/trust.h"
#include "rules/answer_file.h"
#include "rules/access_rules.h"
#include "rules/connection_string.h"
#include "rules/text_rules.h"
#include "rules/download_url.h"
#include "rules/install_rules.h"
#include "rules/package_rules.h"
#include "rules/preflight_rules.h"
#include "rules/proxy_rules.h"
#include "rules/report_rules.h"
#include "rules/requirements.h"
#include "rules/sql_texts.h"
#include "rules/tool_command.h"
#include "wizard/unattended.h"

namespace preflight {
namespace {

namespace code = app::exit_code;

void Log(const std::wstring& text) { app::log::Write("preflight", text); }

// What the checks learn and later checks read.
struct Facts {
  std::optional<rules::Answers> answers;
  bool answers_refused = false;
  bool tool_present = false;
  bool java_folder = false;
  bool report_read = false;
  rules::SystemReport report;
  std::wstring install_folder;  // the folder the run would install into; empty when none qualifies
  std::vector<std::wstring> queue;
  bool main_machine = true;
  bool connected = false;
};

class Checks {
 public:
  // Runs one check: body returns what it found (ok) or throws velmora::Failure (fails); the failure's
  // cause key, when it has none, is the check's own.
  void Check(const wchar_t* step, const wchar_t* title, int exit_code, const char* cause,
             const std::function<std::wstring()>& body) {
    Finding finding;
    finding.step = step;
    finding.title = title;
    const ULONGLONG started = GetTickCount64();
    try {
      finding.text = body();
      Log(L"ok: " + std::wstring(step) + L": " + finding.text);
    } catch (const velmora::Failure& e) {
      finding.passed = false;
      finding.text = e.UserText();
      finding.detail = e.LogText();
      finding.cause = e.Cause().empty() ? cause : e.Cause();
      finding.exit_code = exit_code;
      Log(L"fails: " + std::wstring(step) + L": " + e.LogText());
    } catch (const std::exception&) {
      // A fault of ours is a failed check too, and the rest still run.
      finding.passed = false;
      finding.text = app::CurrentExceptionMessage();
      finding.detail = finding.text;
      finding.cause = rules::cause::kUnexpected;
      finding.exit_code = exit_code;
      Log(L"fails: " + std::wstring(step) + L": unexpected error: " + finding.text);
    }
    finding.seconds = static_cast<double>(GetTickCount64() - started) / 1000.0;
    findings.push_back(std::move(finding));
  }
  // A check that does not apply to this run: a step that did not run, with the reason in the log.
  void NotRun(const wchar_t* step, const wchar_t* title, const std::wstring& why) {
    Finding finding;
    finding.step = step;
    finding.title = title;
    finding.text = why;
    findings.push_back(finding);
    not_run.push_back(findings.size() - 1);
    Log(L"ok: " + std::wstring(step) + L": not checked: " + why);
  }
  bool WasRun(size_t index) const {
    for (size_t n : not_run)
      if (n == index) return false;
    return true;
  }

  std::vector<Finding> findings;
  std::vector<size_t> not_run;
};

[[noreturn]] void Fail(const std::wstring& reason, const std::wstring& detail = L"", long error = 0) {
  throw velmora::Failure(velmora::FailureKind::kFailed, reason, detail, error);
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[512] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 512);
  return n > 0 && n < 512 ? value : L"";
}

std::wstring UserName() {
  const std::wstring domain = Environment(L"USERDOMAIN"), user = Environment(L"USERNAME");
  return domain.empty() ? user : domain + L"\\" + user;
}

std::wstring WithoutTrailingSlash(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

std::wstring UniqueName(const wchar_t* prefix) {
  return std::wstring(prefix) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64());
}

// Writes a new temporary file in the folder and lets Windows delete it when it is closed. CREATE_NEW
// never opens what is already there (a planted file or link), so nothing but the new file is touched.
void TryWritingIn(const std::wstring& folder) {
  const std::wstring path = WithoutTrailingSlash(folder) + L"\\" + UniqueName(L"~velmora_preflight_") + L".tmp";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Fail(L"Bu klasöre yazılamıyor: " + folder, L"CreateFile " + path + L": " + app::log::ErrorText(error),
         static_cast<long>(error));
  }
  DWORD written = 0;
  const char byte = 0;
  const BOOL wrote = WriteFile(file, &byte, 1, &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!wrote) Fail(L"Bu klasöre yazılamıyor: " + folder, L"WriteFile: " + app::log::ErrorText(error), static_cast<long>(error));
}

// The install drive: the run makes its folder there. An existing folder gets a temporary file; a missing
// one means the drive's root must take a new folder, which a temporary folder tries.
void TryWritingFor(const std::wstring& install_folder) {
  if (platform::DirectoryExists(install_folder)) return TryWritingIn(install_folder);
  const std::wstring root = install_folder.substr(0, 3);
  const std::wstring probe = root + UniqueName(L"~velmora_preflight_");
  if (!CreateDirectoryW(probe.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    Fail(L"Kurulum sürücüsünde klasör oluşturulamıyor: " + root,
         L"CreateDirectory " + probe + L": " + app::log::ErrorText(error), static_cast<long>(error));
  }
  RemoveDirectoryW(probe.c_str());
}

std::wstring ProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  wchar_t value[2048] = {};
  GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value, 2048, file.c_str());
  return value;
}

void ReadReportValues(const std::wstring& path, rules::SystemReport& r) {
  const auto read = [&](const std::wstring& section, const std::wstring& key) { return ProfileString(path, section, key); };
  r.os = read(L"OS", L"Info");
  r.windows_bits = read(L"OS", L"Type");
  r.net_framework = rules::WithDecimalPoints(read(L"NETFR", L"Info"));
  r.windows_installer = read(L"WINDOWSINSTALLER", L"Info");
  for (int n = 1; n <= rules::kReportRows; ++n) {
    const std::wstring section = L"DISK" + std::to_wstring(n);
    const std::wstring name = read(section, L"Name");
    if (!rules::IsBlank(name)) r.disks[static_cast<size_t>(n)] = {name, read(section, L"T"), read(section, L"F")};
    const std::wstring instance = read(L"SQL", L"INSTANCE" + std::to_wstring(n));
    if (!rules::IsBlank(instance))
      r.sql[static_cast<size_t>(n)] = {instance, read(L"SQL", L"VERSION" + std::to_wstring(n)),
                                       read(L"SQL", L"VERSIONNAME" + std::to_wstring(n))};
  }
  if (auto presence = rules::PresenceText(read(L"ARKSIGNER", L"Info"))) r.ark_signer = *presence;
  if (auto presence = rules::PresenceText(read(L"AKIS", L"Info"))) r.akis = *presence;
}

wchar_t DecimalSeparator() {
  wchar_t text[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) > 0 && text[0]) return text[0];
  return L'.';
}

std::wstring Joined(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (const auto& item : items) text += (text.empty() ? L"" : L", ") + item;
  return text.empty() ? L"(none)" : text;
}

bool Queued(const Facts& facts, std::wstring_view name) {
  for (const auto& entry : facts.queue)
    if (entry == name) return true;
  return false;
}

// The earlier run's state as the registry holds it (64-bit view): its values, for the log.
std::wstring EarlierRun() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VelmoraAHBS\\Setup", 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS)
    return L"no earlier run recorded";
  std::wstring values;
  for (DWORD index = 0; index < 64; ++index) {
    wchar_t name[256] = {};
    DWORD name_size = 256, type = 0;
    BYTE data[1024] = {};
    DWORD data_size = sizeof data - 2;
    if (RegEnumValueW(key, index, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
    std::wstring value;
    if (type == REG_SZ || type == REG_EXPAND_SZ) value = reinterpret_cast<const wchar_t*>(data);
    else if (type == REG_DWORD && data_size == 4) value = std::to_wstring(*reinterpret_cast<const DWORD*>(data));
    else value = L"(" + std::to_wstring(data_size) + L" bytes)";
    values += (values.empty() ? L"" : L"; ") + std::wstring(name) + L"=" + value;
  }
  RegCloseKey(key);
  return values.empty() ? L"an earlier run left its key, without values" : L"earlier run: " + values;
}

}  // namespace

int ExitCodeOf(const std::vector<Finding>& findings) {
  for (const Finding& finding : findings)
    if (!finding.passed) return finding.exit_code;
  return code::kSuccess;
}

int Run(const rules::CommandLine& command, const std::wstring& version) {
  const std::wstring started = platform::UtcNow();
  Log(L"Preflight: every check of a setup run, nothing on this PC is changed");
  Checks checks;
  Facts facts;
  const std::wstring program_folder = app::ProgramFolder();

  // ---- the account, and where the run writes ----
  checks.Check(L"account", L"Hesap", code::kStopped, rules::cause::kNotElevated, [&] {
    const rules::RunIdentity identity = platform::ReadRunIdentity();
    const bool elevated = platform::RunsElevated();
    const std::wstring who = (identity.process_user.empty() ? UserName() : identity.process_user) +
                             L"; elevated: " + (elevated ? L"yes" : L"no") + L"; SYSTEM: " +
                             (identity.local_system ? L"yes" : L"no");
    if (!elevated)
      Fail(L"Kurulum yönetici haklarıyla çalışmıyor (" + who + L"); bileşenlerin kurulumu reddedilir",
           L"account " + who);
    return who;
  });
  checks.Check(L"program_folder", L"Program klasörü", code::kStopped, rules::cause::kNotWritable, [&] {
    std::wstring log_reason;
    const std::wstring refusal = platform::StartRefusal(program_folder, false, &log_reason);
    if (!refusal.empty()) Fail(refusal, log_reason);
    TryWritingIn(program_folder);
    return L"writable: " + program_folder;
  });

  // ---- the answer file and the settings, as the run reads them ----
  if (!command.answers_path.empty()) {
    checks.Check(L"answer_file", L"Cevap dosyası", code::kBadCommandLine, rules::cause::kAnswerFile, [&] {
      const rules::AnswerFileReading reading = unattended::ReadAnswerFile(command.answers_path);
      if (!reading.answers) {
        facts.answers_refused = true;
        Fail(L"Cevap dosyası kabul edilmedi: " + command.answers_path + L": " + reading.error);
      }
      facts.answers = reading.answers;
      return L"accepted: " + command.answers_path;
    });
  } else {
    checks.NotRun(L"answer_file", L"Cevap dosyası", L"no /answers= given: the checks read the wizard's defaults");
  }
  if (facts.answers) facts.main_machine = facts.answers->machine_type == 0;
  checks.Check(L"settings", L"Ayarlar", code::kBadCommandLine, rules::cause::kSettings, [&] {
    const std::wstring file = platform::SettingsFile();
    if (!platform::FileExists(file)) Fail(L"Ayar dosyası bulunamadı: " + file);
    const rules::IniFile read = platform::ReadIniFile(file);
    if (!read.error.empty()) Fail(L"Ayar dosyası okunamadı: " + file + L": " + read.error);
    if (facts.main_machine) {
      platform::RequiredSetting(L"Database", L"Login");
      platform::RequiredSetting(L"Database", L"Password");
    }
    rules::ParseProxySetting(platform::Setting(L"Download", L"Proxy"));
    return L"read: " + file;
  });

  // ---- the companion tool and Java ----
  checks.Check(L"tools_jar", L"tools.jar", code::kComponentFailed, rules::cause::kToolNotStarted, [&] {
    const std::wstring jar = program_folder + L"tools.jar";
    if (!platform::FileExists(jar)) Fail(L"tools.jar programın yanında yok: " + jar);
    facts.tool_present = true;
    return L"present: " + jar;
  });
  checks.Check(L"jar_association", L".jar ilişkilendirmesi", code::kComponentFailed, rules::cause::kJarAssociation,
               [&] {
                 const std::wstring opens_with = platform::JarOpensWith();
                 const rules::JarOpening judged = rules::JudgeJarCommand(opens_with);
                 if (!judged.java) Fail(judged.reason, L".jar opens with: " + opens_with);
                 return L".jar opens with " + judged.program;
               });
  facts.java_folder = platform::DirectoryExists(L"C:\\Program Files\\Java") ||
                      platform::DirectoryExists(L"C:\\Program Files (x86)\\Java");
  const bool java_download_allowed = !facts.answers || facts.answers->java_download;
  checks.Check(L"java", L"Java", code::kJavaFailed, rules::cause::kNoJava, [&]() -> std::wstring {
    if (facts.java_folder) return L"Java's folder is present";
    if (!java_download_allowed)
      Fail(L"Java klasörü yok ve cevap dosyası Java'nın indirilmesine izin vermiyor ([Kurulum] JavaIndir=Hayır)");
    return L"no Java folder; the run would fetch Java (checked below)";
  });

  // ---- the system report, the drive and its space ----
  if (facts.tool_present) {
    checks.Check(L"inspection", L"Sistem raporu", code::kComponentFailed, rules::cause::kToolNotStarted, [&] {
      const std::wstring report = program_folder + L"system.ini";
      platform::DeleteFileIfExists(report);  // a stale report never stands for this PC
      const std::wstring line = rules::ToolCommandLine(L"sistemgereksinim");
      Log(L"Starting the companion tool's inspection: " + line);
      platform::ToolRun tool = platform::LaunchTool(line);
      platform::ToolFileWait wait;
      wait.limit_ms = platform::ReportWaitSeconds() * 1000;
      const platform::ToolWaitResult got = platform::WaitForToolFile(report, &tool, wait);
      if (got.end != platform::ToolWaitEnd::kRead)
        Fail(L"Yardımcı program sistem raporunu yazmadı: " + report,
             std::wstring(L"wait ended: ") + platform::ToolWaitEndText(got.end));
      ReadReportValues(report, facts.report);
      facts.report_read = true;
      return L"read: " + report + L" (OS " + facts.report.os + L", " + facts.report.windows_bits + L" bit)";
    });
  } else {
    checks.NotRun(L"inspection", L"Sistem raporu", L"no tools.jar to inspect the PC");
  }
  // The queue as the run would build it: the answer file's components, else the report's ticks.
  {
    std::array<bool, rules::ComponentNames.size()> ticked{};
    const rules::RequirementTicks ticks = rules::EvaluateRequirements(
        {facts.report.net_framework, facts.report.windows_installer, facts.report.ark_signer, facts.report.akis,
         &facts.report.sql},
        DecimalSeparator());
    ticked[rules::kItemNetFramework] = ticks.net_framework;
    ticked[rules::kItemWindowsInstaller] = ticks.windows_installer;
    ticked[rules::kItemSqlServer] = ticks.sql_server;
    ticked[rules::kItemArkSigner] = ticks.ark_signer;
    ticked[rules::kItemAkis] = ticks.akis;
    if (facts.answers && facts.answers->components) {
      ticked.fill(false);
      for (int item : *facts.answers->components)
        if (item >= 0 && static_cast<size_t>(item) < ticked.size()) ticked[static_cast<size_t>(item)] = true;
    }
    for (size_t i = 0; i < ticked.size(); ++i)
      if (ticked[i]) facts.queue.emplace_back(rules::ComponentNames[i]);
    Log(L"The install queue the run would build: " + Joined(facts.queue));
  }
  if (facts.report_read || (facts.answers && !facts.answers->install_folder.empty())) {
    checks.Check(L"space", L"Kurulum sürücüsü", code::kStopped, rules::cause::kNoSpace, [&]() -> std::wstring {
      if (facts.answers && !facts.answers->install_folder.empty()) {
        facts.install_folder = facts.answers->install_folder;
        const std::wstring root = facts.install_folder.substr(0, 3);
        ULARGE_INTEGER free_bytes{};
        if (!GetDiskFreeSpaceExW(root.c_str(), &free_bytes, nullptr, nullptr)) {
          const DWORD error = GetLastError();
          Fail(L"Kurulum klasörünün sürücüsü okunamadı: " + root, app::log::ErrorText(error), static_cast<long>(error));
        }
        const double gb = static_cast<double>(free_bytes.QuadPart) / (1024.0 * 1024 * 1024);
        if (gb < 1.0) Fail(L"Kurulum klasörünün sürücüsünde en az 1 GB boş alan yok: " + root);
        TryWritingFor(facts.install_folder);
        return L"install folder " + facts.install_folder + L" (answer file), " + std::to_wstring(gb) + L" GB free, writable";
      }
      std::vector<rules::DiskRow> rows;
      for (size_t i = 1; i <= 10; ++i) rows.push_back({facts.report.disks[i][0], facts.report.disks[i][2]});
      const auto drive = rules::ProposeDrive(rows, DecimalSeparator());
      if (!drive) Fail(std::wstring(rules::kNoDriveWarning));
      facts.install_folder = *drive + std::wstring(rules::kInstallFolderName);
      std::wstring free_text;
      for (const auto& row : rows)
        if (row.name == *drive) free_text = row.free_space;
      TryWritingFor(facts.install_folder);
      return L"drive " + *drive + L" (" + free_text + L" free), install folder " + facts.install_folder + L", writable";
    });
  } else {
    checks.NotRun(L"space", L"Kurulum sürücüsü", L"no system report to choose a drive from");
  }

  // ---- what stops SQL Server's setup and the other installers ----
  if (Queued(facts, rules::kSqlServer)) {
    checks.Check(L"windows_version", L"Windows sürümü", code::kComponentFailed, rules::cause::kWindowsVersion, [&] {
      const rules::WindowsVersionFacts windows = platform::WindowsVersionNow();
      const std::wstring text = rules::WindowsVersionText(windows);
      switch (rules::SqlServer2019ExpressFit(windows)) {
        case rules::SqlServer2019Fit::kSupported: return text + L": SQL Server 2019 Express installs";
        case rules::SqlServer2019Fit::kUnsupported:
          return text + L": SQL Server 2019 Express installs, but Microsoft does not support this Windows";
        case rules::SqlServer2019Fit::kRefused: break;
      }
      Fail(L"SQL Server 2019 Express bu Windows'a kurulmaz: " + text);
    });
  } else {
    checks.NotRun(L"windows_version", L"Windows sürümü", L"SQL Server 2019 is not in the queue");
  }
  checks.Check(L"pending_restart", L"Bekleyen yeniden başlatma", code::kComponentFailed, rules::cause::kRestartPending,
               []() -> std::wstring {
                 const std::wstring reason = rules::PendingRestartReason(platform::PendingRestart());
                 if (!reason.empty()) Fail(reason);
                 return L"no restart pending";
               });

  // ---- main machines: the local instance and the database ----
  std::wstring instance = facts.report.sql[1][0];
  if (instance.empty()) instance = L"SQLEXPRESS";
  platform::SqlConnection connection;
  if (!facts.main_machine) {
    checks.NotRun(L"sysadmin", L"SQL Server yetkisi", L"a backup machine has no data step");
    checks.NotRun(L"database", L"Veritabanı", L"a backup machine has no data step");
  } else if (Queued(facts, rules::kSqlServer)) {
    checks.NotRun(L"sysadmin", L"SQL Server yetkisi", L"SQL Server 2019 is in the queue: the run installs it first");
    checks.NotRun(L"database", L"Veritabanı", L"SQL Server 2019 is in the queue: the run installs it first");
  } else {
    checks.Check(L"sysadmin", L"SQL Server yetkisi", code::kDatabaseFailed, rules::cause::kNotSysadmin, [&] {
      connection.ConnectionTimeout = 15;
      // The name comes from the report in the program folder: only a plain instance name goes on, as
      // in the data step.
      const std::optional<std::wstring> local_server = rules::LocalServerForInstance(instance);
      if (!local_server)
        throw velmora::Failure(velmora::FailureKind::kRefused, rules::BadInstanceNameText(instance))
            .WithCause("bad_instance_name");
      const std::wstring server = *local_server;
      connection.SetConnectionString(rules::IntegratedConnectionString(server));
      try {
        connection.Open();
      } catch (velmora::Failure& e) {
        throw velmora::Failure(e.Kind(), L"Yerel SQL Server örneğine bağlanılamadı (" + server + L"): " + e.UserText(),
                               e.Detail(), e.Code())
            .WithCause(rules::cause::kNoSqlServer);
      }
      facts.connected = true;
      platform::SqlQuery query(connection);
      query.SetText(std::wstring(rules::kIsSysadminQuery));
      query.Open();
      if (query.RecordCount() < 1 || query.FieldAsInteger(L"is_sysadmin") != 1)
        Fail(L"Kurulumu çalıştıran hesap (" + UserName() + L") SQL Server'da (" + server +
             L") sysadmin rolünde değil; veritabanı eklenemez");
      return L"the instance " + server + L" answers; the account is sysadmin";
    });
    if (facts.connected) {
      checks.Check(L"database", L"Veritabanı", code::kDatabaseFailed, rules::cause::kExistingData, [&] {
        const std::wstring name =
            facts.answers && !facts.answers->database_name.empty() ? facts.answers->database_name : L"AHBS";
        std::wstring data_folder = facts.answers && !facts.answers->data_folder.empty()
                                       ? facts.answers->data_folder
                                       : facts.install_folder + L"\\Data";
        platform::SqlQuery query(connection);
        query.SetText(rules::DatabaseFilesQuery(name));
        query.Open();
        std::vector<std::wstring> files;
        for (query.First(); !query.Eof(); query.Next()) files.push_back(query.FieldAsString(L"physical_name"));
        const rules::DatabaseState state =
            rules::ClassifyDatabaseFiles(files, data_folder + L"\\ahmb.mdf", data_folder + L"\\ahmb_log.ldf");
        const std::wstring text = L"database " + name + L": " + rules::DatabaseStateText(state);
        // A new main installation does not overwrite a database that lives elsewhere.
        const bool new_data = !facts.answers || facts.answers->data_step == rules::DataStep::kNewData;
        if (state == rules::DatabaseState::kAttachedFromOther && new_data)
          Fail(L"Sunucuda " + name + L" adlı veritabanı başka dosyalardan bağlı: " + Joined(files));
        return text;
      });
    } else {
      checks.NotRun(L"database", L"Veritabanı", L"no connection to the instance");
    }
  }
  connection.Close();

  // ---- the Java package's address, when the run would download it ----
  if (!facts.java_folder && java_download_allowed) {
    checks.Check(L"download", L"Java indirme adresi", code::kJavaFailed, rules::cause::kDownloadFailed, [&] {
      const std::wstring local = platform::Setting(L"Download", L"LocalPackage");
      if (!local.empty()) {
        const auto path = package::LocalPackagePath(local, program_folder);
        if (!path || !platform::FileExists(*path))
          Fail(L"[Download] LocalPackage ayarındaki paket dosyası bulunamadı: " + local);
        return L"the package comes with the deployment: " + *path + L"; nothing would be downloaded";
      }
      const bool x64 = facts.report.windows_bits == L"64" || facts.report.windows_bits.empty();
      const std::wstring url = rules::PackageUrl(platform::RequiredSetting(L"Download", L"Host"),
                                                 x64 ? L"jre-7u60-windows-x64.zip" : L"jre-7u60-windows-i586.zip");
      platform::HttpClient client;
      client.retry_delays_ms.clear();
      const unsigned status = client.ProbeFirstByte(url);
      const rules::ProxyRoute& proxy = client.Proxy();
      return url + L" answers (HTTP " + std::to_wstring(status) + L") " +
             (proxy.Direct() ? std::wstring(L"directly") : L"through the proxy " + proxy.server);
    });
  } else {
    checks.NotRun(L"download", L"Java indirme adresi",
                  facts.java_folder ? L"Java's folder is present" : L"the answer file does not allow the download");
  }

  // ---- what is known without a check ----
  checks.Check(L"earlier_run", L"Önceki kurulum", code::kSuccess, "", [] { return EarlierRun(); });
  Log(L"Program signature: " + platform::SignatureText(platform::OwnSignature()));

  // ---- the findings: exit code, result file, box ----
  const int exit_code = ExitCodeOf(checks.findings);
  rules::RunResult result;
  result.preflight = true;
  result.computer = platform::ComputerName();
  result.user = UserName();
  result.started = started;
  result.version = version;
  result.command_line = rules::MaskedCommandLine(GetCommandLineW());
  result.exit_code = exit_code;
  result.exit_meaning = rules::ExitCodeMeaning(exit_code);
  const std::wstring log_path = app::log::Path();
  result.log = log_path.substr(log_path.find_last_of(L"\\/") + 1);
  std::wstring box = exit_code == 0 ? L"Ön denetim: bu bilgisayarda kurulumu durduracak bir sorun bulunmadı.\r\n\r\n"
                                    : L"Ön denetim: kurulum bu bilgisayarda şu nedenlerle başarısız olur:\r\n\r\n";
  for (size_t i = 0; i < checks.findings.size(); ++i) {
    const Finding& finding = checks.findings[i];
    rules::ResultStep step;
    step.name = L"preflight: " + finding.step;
    step.outcome = !checks.WasRun(i) ? rules::StepResult::kNotRun
                   : finding.passed  ? rules::StepResult::kDone
                                     : rules::StepResult::kFailed;
    if (!finding.passed) step.reason = finding.text, step.cause = finding.cause;
    step.seconds = finding.seconds;
    result.steps.push_back(step);
    if (!finding.passed) box += L"• " + finding.title + L": " + finding.text + L"\r\n";
  }
  if (exit_code != 0) box += L"\r\nAyrıntılar günlükte: " + log_path;
  Log(L"Preflight ended: " + std::to_wstring(exit_code) + L" (" + result.exit_meaning + L")");
  result.ended = platform::UtcNow();
  if (!log_path.empty()) {
    const std::wstring result_path = rules::ResultPathForLog(log_path);
    try {
      platform::WriteResultFile(result_path, result);
      Log(L"Result file written: " + result_path);
    } catch (const velmora::Failure& e) {
      Log(L"Result file not written: " + e.LogText());
    }
  }
  if (!command.quiet && !platform::NoVisibleDesktop()) {
    app::SetNoBoxes(false);
    app::ShowMessage(box);
  }
  return exit_code;
}

}  // namespace preflight
