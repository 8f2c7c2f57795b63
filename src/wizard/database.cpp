// The data page: connection to the local SQL Server instance, file inspection, attach, restore and the
// application's login.
//
// The database operations throw velmora::Failure; the handler that owns the step (the "Vt Oluştur" press,
// the choice of a file) shows it once and keeps it in the record as the step's outcome.
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/side_work.h"
#include "app/state_keeper.h"
#include "base/error.h"
#include "base/log.h"
#include "platform/data_folder.h"
#include "platform/database_triggers.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "rules/access_rules.h"
#include "rules/connection_string.h"
#include "rules/data_folder_rules.h"
#include "rules/format_version.h"
#include "rules/preflight_rules.h"
#include "rules/sql_texts.h"
#include "wizard/setup_window.h"

namespace {

// The batch convention: the lines replace the slot's text and run once as one batch; a success when no
// statement of it reported an error.
long long RunBatch(platform::SqlQuery& query, const std::vector<std::wstring>& lines) {
  query.Close();
  query.Clear();
  for (const std::wstring& line : lines) query.Add(line);
  long long result = 0;
  app::RunAside([&] { result = query.ExecSQL(); });
  return result;
}

// The path without its last extension (X.mdf -> X); a dot inside a folder name is no extension.
std::wstring WithoutExtension(const std::wstring& path) {
  const size_t at = path.find_last_of(L".\\/:");
  return at != std::wstring::npos && path[at] == L'.' ? path.substr(0, at) : path;
}

// What follows the last folder separator.
std::wstring FileNamePart(const std::wstring& path) {
  const size_t at = path.find_last_of(L"\\/:");
  return at == std::wstring::npos ? path : path.substr(at + 1);
}

// The instance the report names; none is the Express instance's.
std::wstring ReportedInstance(const app::RunRecord& record) {
  const std::wstring& instance = record.report.sql[1][0];
  return instance.empty() ? std::wstring(L"SQLEXPRESS") : instance;
}

// SQL Server opens the files of an attach or a restore as its service account, which cannot read a
// user's profile: the server is only ever given files inside the data folder, which is made ready for
// that account first. Returns the file the server is to read for the chosen one: itself when it lies in
// the data folder, else its copy there. Off the window's thread: a backup may be gigabytes.
std::wstring FileForTheServer(const std::wstring& chosen, const std::wstring& data_folder, const std::wstring& instance,
                              bool prepare_folder = true) {
  std::wstring file;
  app::RunAside([&] {
    if (prepare_folder) platform::PrepareDataFolder(data_folder, instance);
    file = platform::CopyIntoDataFolder(chosen, data_folder);
  });
  return file;
}

// A server message saying that the operating system refused the service the file (error 5 or 3) is told
// as such, never as a bad file: "SQL Server bu dosyaya erişemiyor: <path>" (the path the message names,
// else the one given), cause "sql_file_access"; the server's own text goes to the log. Any other failure,
// and one whose cause is known already, is given back as it is.
velmora::Failure AsFileAccess(const velmora::Failure& failure, const std::wstring& path) {
  if (failure.Kind() != velmora::FailureKind::kCommand || !failure.Cause().empty()) return failure;
  const std::optional<std::wstring> text = rules::FileAccessText(failure.UserText() + L"\r\n" + failure.Detail(), path);
  if (!text) return failure;
  return velmora::Failure(failure.Kind(), *text, failure.LogText(), failure.Code()).WithCause(rules::kSqlFileAccessCause);
}

// A chosen file that cannot be used (on a network share, not copied, not readable by the server): the
// step fails with the reason, which the user reads once; the file is not taken.
void RefuseChosenFile(app::StepOutcome& step, const velmora::Failure& failure) {
  app::log::Write("database", L"The chosen file is not taken: " + failure.LogText());
  step.Fail(failure);
  app::MessageBox(failure.UserText(), L"İşlem Başarısız", MB_ICONERROR | MB_OK);
}

}  // namespace

// While the data page talks to the server (a connect that waits for an instance that does not answer, a
// restore of several gigabytes) the work runs on the helper thread: the window keeps painting and
// answering, shows what it is doing, and takes no input until the work is done.
class Tfrmsetup::DataPageBusy {
 public:
  DataPageBusy(Tfrmsetup& wizard, const std::wstring& status)
      : wizard_(wizard), was_enabled_(IsWindowEnabled(wizard.hwnd_) != FALSE) {
    app::SetText(wizard_.data_status, status);
    if (was_enabled_) EnableWindow(wizard_.hwnd_, FALSE);
    previous_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
  ~DataPageBusy() {
    if (was_enabled_) EnableWindow(wizard_.hwnd_, TRUE);
    app::SetText(wizard_.data_status, L"");
    SetCursor(previous_cursor_ ? previous_cursor_ : LoadCursorW(nullptr, IDC_ARROW));
  }
  DataPageBusy(const DataPageBusy&) = delete;
  DataPageBusy& operator=(const DataPageBusy&) = delete;

 private:
  Tfrmsetup& wizard_;
  bool was_enabled_;
  HCURSOR previous_cursor_ = nullptr;
};

void Tfrmsetup::PrepareDataPage() {
  record.data.Reset();
  record.login.Reset();
  {
    const DataPageBusy busy(*this, L"SQL Server'a bağlanılıyor, lütfen bekleyiniz...");
    ConnectLocalServer();
  }
  record.data_folder = record.install_folder + L"\\Data";
  record.ChooseDataStep(0);
  ShowData(record);
}

void Tfrmsetup::ShowData(const app::RunRecord& run) {
  rgdataturu.SetItemIndex(run.data_step);
  const bool new_data = run.data_step == 0;
  app::SetText(edvtdosyasec, new_data ? L"" : run.data_file);
  app::SetText(edvtmdf, run.primary_file);
  app::SetText(edvtldf, run.log_file);
  app::SetEnabled(btnvtdosyasec, !new_data);
  if (app::GetText(eattachveritabani) != run.database_name) app::SetText(eattachveritabani, run.database_name);
  app::SetText(lblattachdbversion, run.database_version);
  app::SetText(edvtdosyahedef, run.data_folder);
}

std::wstring Tfrmsetup::LocalServer() const {
  const std::wstring instance = ReportedInstance(record);
  // The name comes from a file in the program folder: only a plain instance name goes on.
  const std::optional<std::wstring> server = rules::LocalServerForInstance(instance);
  if (!server)
    throw velmora::Failure(velmora::FailureKind::kRefused, rules::BadInstanceNameText(instance),
                           L"instance name from the report: " + instance)
        .WithCause("bad_instance_name");
  return *server;
}

void Tfrmsetup::ConnectLocalServer() {
  try {
    const std::wstring server = LocalServer();
    app::log::Write("database", L"Local instance: " + server);
    ConnectDatabase(rules::IntegratedConnectionString(server));
  } catch (const velmora::Failure& e) {
    // Nothing is shown now: the statement that next needs the connection tries again and tells its own.
    conBase.SetConnectionString(L"");
    app::log::Write("database", L"Not connected to the local instance: " + e.LogText());
  }
}

void Tfrmsetup::ConnectDatabase(const std::wstring& connection_string) {
  conBase.Close();
  conBase.SetConnectionString(connection_string);
  app::RunAside([&] { conBase.Open(); });
}

long long Tfrmsetup::ExecSql(const std::wstring& text, platform::SqlQuery& query) {
  query.Close();
  query.SetText(text);
  long long result = 0;
  app::RunAside([&] { result = query.ExecSQL(); });
  return result;
}

long long Tfrmsetup::OpenSql(const std::wstring& text, platform::SqlQuery& query) {
  query.Close();
  query.SetText(text);
  try {
    app::RunAside([&] { query.Open(); });
  } catch (...) {
    query.Close();
    throw;
  }
  return query.RecordCount();
}

DataFileInfo Tfrmsetup::ReadPrimaryFileInfo(const std::wstring& path) {
  DataFileInfo info;
  const auto logged = [](const wchar_t* what, const velmora::Failure& e) {
    app::log::Write("database", std::wstring(what) + L": " + e.LogText());
  };
  // 1. The check fills the temporary table; when it fails nothing is read.
  bool checked = false;
  try {
    RunBatch(inspection_query, rules::PrimaryFileCheckLines(path));
    checked = true;
  } catch (const velmora::Failure& e) {
    logged(L"The data file's properties could not be read", e);
  }
  // 2. The two properties, by exact match; an error ends the walk and keeps what was read.
  if (checked) {
    try {
      inspection_query.Close();
      inspection_query.Clear();
      inspection_query.Add(std::wstring(rules::kPrimaryFilePropertiesQuery));
      app::RunAside([&] { inspection_query.Open(); });
      for (int i = 1; i <= inspection_query.RecordCount(); ++i) {
        inspection_query.SetRecNo(i);
        const std::wstring property = inspection_query.FieldAsString(L"property");
        if (property == L"Database name") {
          info.name = inspection_query.FieldAsString(L"value");
        } else if (property == L"Database version") {
          if (auto text = rules::FormatVersionText(inspection_query.FieldAsInteger(L"value"))) info.version = *text;
        }
      }
    } catch (const velmora::Failure& e) {
      logged(L"The data file's properties were read in part", e);
    }
  }
  // 3. Drop the table whatever happened: a check that failed may have made it before failing, and a
  //    table left on the session would make every later check fail. An error here changes nothing.
  try {
    RunBatch(inspection_query, {std::wstring(rules::kDropPrimaryFileProperties)});
  } catch (const velmora::Failure& e) {
    logged(L"The properties' table could not be dropped", e);
  }
  inspection_query.Close();
  return info;
}

std::optional<Tfrmsetup::ChosenFile> Tfrmsetup::ChooseDataFile(const wchar_t* filter) {
  data_file_dialog.Filter = filter;
  if (!data_file_dialog.Execute(hwnd_)) return std::nullopt;
  const std::wstring chosen = data_file_dialog.FileName;
  try {
    const DataPageBusy busy(*this, L"Dosya veri klasörüne kopyalanıyor, lütfen bekleyiniz...");
    return ChosenFile{chosen, FileForTheServer(chosen, record.data_folder, ReportedInstance(record))};
  } catch (const velmora::Failure& e) {
    RefuseChosenFile(record.data, e);
    return std::nullopt;
  }
}

void Tfrmsetup::SelectMdfFile() {
  const std::optional<ChosenFile> file = ChooseDataFile(L"Veritabanı Dosyaları (*.mdf)|*.mdf");
  if (!file) return;
  const std::wstring& chosen = file->chosen;
  const std::wstring& readable = file->readable;  // the server reads the file's properties from here
  record.data_file = chosen;
  record.primary_file = chosen;
  const std::wstring log = WithoutExtension(chosen) + L"_log.ldf";
  if (platform::FileExists(log)) record.log_file = log;
  DataFileInfo info;
  {
    const DataPageBusy busy(*this, L"Veritabanı dosyası okunuyor, lütfen bekleyiniz...");
    info = ReadPrimaryFileInfo(readable);
  }
  record.database_name = info.name;
  record.database_version = info.version;
  ShowData(record);
}

void Tfrmsetup::SelectBackupFile() {
  const std::optional<ChosenFile> file = ChooseDataFile(L"Yedek Dosyaları (*.bak)|*.bak");
  if (!file) return;
  const std::wstring& chosen = file->chosen;
  const std::wstring& readable = file->readable;  // the server reads the backup from here
  long long files = 0;
  try {
    const DataPageBusy busy(*this, L"Yedek dosyası okunuyor, lütfen bekleyiniz...");
    files = OpenSql(rules::FileListQuery(readable), inspection_query);
  } catch (const velmora::Failure& e) {
    app::log::Write("database", L"The backup's file list could not be read: " + e.LogText());
    // The server could not reach the file: that is what the user is told, not a doubtful backup.
    const velmora::Failure access = AsFileAccess(e, readable);
    if (access.Cause() == rules::kSqlFileAccessCause) {
      RefuseChosenFile(record.data, access);
      return;
    }
  }
  if (files <= 0) {
    const int answer = app::Ask(
        app::Question::kTakeDoubtfulBackup,
        L"Seçilen dosya geçerli bir veritabanı yedeği değil veya bozulmuş olabilir. Yinede devam etmek istiyor "
        L"musunuz?",
        L"Onay", MB_ICONQUESTION | MB_YESNO);
    if (answer != IDYES) {
      record.data.Fail(L"the file does not read as a database backup and was not taken: " + chosen);
      return;
    }
  }
  record.data_file = chosen;
  // A list that failed to open has no rows. Each "D" or "L" row overwrites the one before it; a list
  // without the columns fails the handler with the session's text.
  for (inspection_query.First(); !inspection_query.Eof(); inspection_query.Next()) {
    const std::wstring type = inspection_query.FieldAsString(L"Type");
    if (type == L"D") {
      record.backup_logical_data = inspection_query.FieldAsString(L"LogicalName");
      record.primary_file = inspection_query.FieldAsString(L"PhysicalName");
    } else if (type == L"L") {
      record.backup_logical_log = inspection_query.FieldAsString(L"LogicalName");
      record.log_file = inspection_query.FieldAsString(L"PhysicalName");
    }
  }
  record.database_name = record.backup_logical_data;
  ShowData(record);
}

void Tfrmsetup::rgdataturuClick() {
  record.ChooseDataStep(rgdataturu.ItemIndex());
  ShowData(record);
}

void Tfrmsetup::eattachveritabaniChange() { record.database_name = app::GetText(eattachveritabani); }

void Tfrmsetup::btnvtdosyasecClick() {
  switch (record.data_step) {
    case 1: SelectMdfFile(); break;
    case 2: SelectBackupFile(); break;
    default: break;
  }
}

void Tfrmsetup::btnvtolusturClick() {
  const app::ScopedFlag running(data_step_running_);
  const int type = record.data_step;
  const std::wstring name = record.database_name;
  if (type == 0) record.data_file = record.primary_file;
  record.data.Start();
  std::wstring server_file;  // the file the batch names, for the text of a file the server cannot reach
  try {
    std::optional<DataPageBusy> busy;
    busy.emplace(*this, L"Veritabanı ekleniyor, lütfen bekleyiniz...");
    LocalServer();  // a name that is no instance name fails the step here
    const std::wstring instance = ReportedInstance(record);
    const std::wstring& target = record.data_folder;
    // The server reads and writes (RESTORE ... MOVE) only in the data folder, made ready for its account.
    // A folder that cannot be made is left to the server to tell; a link there stops the step.
    try {
      app::RunAside([&] { platform::PrepareDataFolder(target, instance); });
    } catch (const velmora::Failure& e) {
      if (e.Kind() == velmora::FailureKind::kRefused) throw;
      app::log::Write("database", L"The data folder is not ready: " + e.LogText());
    }
    // A chosen data file is attached from its copy in the data folder, named as the file itself there.
    const auto in_target = [&](const std::wstring& file) {
      return file.empty() || rules::IsInsideFolder(file, target) ? file : target + L"\\" + FileNamePart(file);
    };
    const std::wstring data_path = type == 2   ? target + L"\\" + FileNamePart(record.primary_file)
                                   : type == 1 ? in_target(record.primary_file)
                                               : record.primary_file;
    const std::wstring log_path = type == 2   ? target + L"\\" + FileNamePart(record.log_file)
                                  : type == 1 ? in_target(record.log_file)
                                              : record.log_file;
    server_file = data_path;
    if (AlreadyAttached(name, data_path, log_path)) {
      // A rerun after a cut: the database is there from these very files; nothing is sent again.
      app::log::Write("database", L"Data step: " + name + L" is already attached from " + data_path +
                                      L"; no new attach is sent");
    } else if (type == 2) {
      server_file = FileForTheServer(record.data_file, target, instance, false);
      RestoreDatabase(name, server_file, record.backup_logical_data, record.backup_logical_log, data_path, log_path);
    } else if (type == 1) {
      server_file = FileForTheServer(record.primary_file, target, instance, false);
      const std::wstring log_copy =
          record.log_file.empty() ? record.log_file : FileForTheServer(record.log_file, target, instance, false);
      AttachDatabase(name, server_file, log_copy);
    } else {
      AttachDatabase(name, data_path, log_path);
    }
    busy.reset();
    record.data.Succeed(name);
    app::log::Write("database", L"Data step done: " + name);
    if (type == 2)
      app::MessageBox(L"Veritabanı başarıyla eklendi", L"", MB_ICONINFORMATION | MB_OK);
    else
      app::ShowMessage(L"Datanız veri tabanına başarıyla eklendi.");
  } catch (const velmora::Failure& e) {
    const velmora::Failure failure = AsFileAccess(WithUsualCause(e), server_file);
    record.data.Fail(failure);
    app::log::Write("database", L"Data step failed: " + failure.LogText());
    app::MessageBox(L"Veritabanı eklenemedi\r\nHata : " + failure.UserText(), L"İşlem Başarısız",
                    MB_ICONERROR | MB_OK);
  }

  // The login comes from the settings file, read only now: a missing file or value leaves out the
  // login step alone, the data step above has run all the same.
  std::wstring login, password;
  try {
    login = platform::RequiredSetting(L"Database", L"Login");
    password = platform::RequiredSetting(L"Database", L"Password");
  } catch (const velmora::Failure& e) {
    record.login.Fail(velmora::Failure(e.Kind(), L"left out, no login in the settings: " + e.UserText(), e.Detail()));
    app::RunStateKeeper().Save(record, L"the data step");
    app::MessageBox(L"Uygulamanın veritabanı kullanıcısı oluşturulmadı.\r\n" + e.UserText(), L"Uyarı",
                    MB_ICONWARNING | MB_OK);
    return;
  }
  // The password reaches the log only inside the login batch, as a literal: both forms are masked.
  app::log::AddSecret(password);
  const std::wstring literal = rules::Quoted(password);
  if (literal.size() != password.size() + 2) app::log::AddSecret(literal.substr(1, literal.size() - 2));

  // Whatever the outcome of the data step; its own result is not shown.
  record.login.Start();
  const DataPageBusy busy(*this, L"Uygulamanın veritabanı kullanıcısı oluşturuluyor, lütfen bekleyiniz...");
  try {
    CreateLoginAndUser(login, password, record.database_name);
    record.login.Succeed(login);
  } catch (const velmora::Failure& e) {
    // A rerun meets "already exists" in the batch: what counts is that the login and its user are there.
    if (e.Kind() == velmora::FailureKind::kCommand && LoginAndUserPresent(login, record.database_name)) {
      app::log::Write("database", L"Login step: the batch said " + e.LogText() + L"; the login " + login +
                                      L" and its user in " + record.database_name + L" are there");
      record.login.Succeed(login);
    } else {
      const velmora::Failure failure = WithUsualCause(e);
      record.login.Fail(failure);
      app::log::Write("database", L"Login step failed: " + failure.LogText());
    }
  }
  app::RunStateKeeper().Save(record, L"the data step");
}

bool Tfrmsetup::AlreadyAttached(const std::wstring& name, const std::wstring& data_file,
                                const std::wstring& log_file) {
  std::vector<std::wstring> files;
  try {
    OpenSql(rules::DatabaseFilesQuery(name), inspection_query);
    for (inspection_query.First(); !inspection_query.Eof(); inspection_query.Next())
      files.push_back(inspection_query.FieldAsString(L"physical_name"));
    inspection_query.Close();
  } catch (const velmora::Failure& e) {
    // Not knowing is no reason to stop: the attach itself tells what is wrong.
    app::log::Write("database", L"The files of " + name + L" could not be read: " + e.LogText());
    return false;
  }
  return rules::ClassifyDatabaseFiles(files, data_file, log_file) == rules::DatabaseState::kAttachedFromTarget;
}

void Tfrmsetup::AttachDatabase(const std::wstring& name, const std::wstring& data_file, const std::wstring& log_file) {
  RunBatch(batch_query, rules::AttachLines(name, data_file, log_file));
}

void Tfrmsetup::RestoreDatabase(const std::wstring& name, const std::wstring& backup_file,
                                const std::wstring& logical_data, const std::wstring& logical_log,
                                const std::wstring& data_path, const std::wstring& log_path) {
  RunBatch(batch_query, rules::RestoreLines(name, backup_file, logical_data, logical_log, data_path, log_path));
}

velmora::Failure Tfrmsetup::WithUsualCause(const velmora::Failure& failure) {
  if (failure.Kind() != velmora::FailureKind::kCommand) return failure;
  // The usual cause of a refused attach, restore or login under SYSTEM: the account is no sysadmin there.
  try {
    if (OpenSql(std::wstring(rules::kIsSysadminQuery), inspection_query) < 1) return failure;
    inspection_query.First();
    const bool sysadmin = inspection_query.FieldAsInteger(L"is_sysadmin") == 1;
    inspection_query.Close();
    if (sysadmin) return failure;
  } catch (const velmora::Failure& e) {
    app::log::Write("database", L"Whether the account is sysadmin could not be read: " + e.LogText());
    return failure;
  }
  wchar_t user[256] = {}, domain[256] = {};
  GetEnvironmentVariableW(L"USERNAME", user, 256);
  GetEnvironmentVariableW(L"USERDOMAIN", domain, 256);
  const std::wstring account = std::wstring(domain) + L"\\" + user;
  return velmora::Failure(failure.Kind(),
                          failure.UserText() + L"\r\n" + account + L" bu SQL Server örneğinde yönetici (sysadmin) değil",
                          failure.Detail(), failure.Code())
      .WithCause("not_sysadmin");
}

bool Tfrmsetup::LoginAndUserPresent(const std::wstring& login, const std::wstring& database) {
  try {
    if (OpenSql(rules::LoginAndUserPresentQuery(login, database), inspection_query) < 1) return false;
    inspection_query.First();
    const bool present =
        inspection_query.FieldAsInteger(L"login_exists") == 1 && inspection_query.FieldAsInteger(L"user_exists") == 1;
    inspection_query.Close();
    return present;
  } catch (const velmora::Failure& e) {
    app::log::Write("database", L"Whether the login and its user exist could not be read: " + e.LogText());
    return false;
  }
}

void Tfrmsetup::CreateLoginAndUser(const std::wstring& login, const std::wstring& password,
                                   const std::wstring& database) {
  // A database-level DDL trigger would fire on CREATE USER with this run's rights: nothing is made there.
  app::RunAside([&] { platform::RefuseDatabaseWithDdlTriggers(conBase, database); });
  try {
    RunBatch(batch_query, rules::LoginAndUserLines(login, password, database));
  } catch (const velmora::Failure&) {
    // Back to master whatever the batch did (it switched to the application's database); when that fails
    // too, its failure is the one told.
    ExecSql(std::wstring(rules::kUseMaster), batch_query);
    throw;
  }
  try {
    ExecSql(std::wstring(rules::kUseMaster), batch_query);
  } catch (const velmora::Failure& e) {
    app::log::Write("database", L"Back to master after the login step failed: " + e.LogText());
  }
}
