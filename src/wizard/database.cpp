// The data page: connection to the local SQL Server instance, file inspection, attach, restore and the
// application's login.
//
// Every database operation here catches its own failure and hands it back in its result
// (DatabaseResult); the handler that owns the step shows it once and keeps it as the step's outcome.
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "rules/format_version.h"
#include "rules/sql_texts.h"
#include "wizard/setup_window.h"

namespace {

constexpr wchar_t kUnknownVersion[] = L"(Bilinmiyor)";

// The failed result for the exception in flight: the database layer's failure as it is, any other as a
// plain failure with its text. Call only inside a catch block.
DatabaseResult FailedResult() {
  try {
    throw;
  } catch (const velmora::Failure& e) {
    return {-2, e};
  } catch (...) {
    return {-2, velmora::Failure(app::CurrentExceptionMessage())};
  }
}

// The batch convention: the lines replace the slot's text and run once as one batch; a success when no
// statement of it reported an error.
DatabaseResult RunBatch(platform::SqlQuery& query, const std::vector<std::wstring>& lines) {
  try {
    query.Close();
    query.Clear();
    for (const std::wstring& line : lines) query.Add(line);
    return {query.ExecSQL(), std::nullopt};
  } catch (...) {
    return FailedResult();
  }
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

}  // namespace

void Tfrmsetup::PrepareDataPage() {
  record.data.Reset();
  record.login.Reset();
  ConnectLocalServer();
  rgdataturu.SetItemIndex(0);
  app::SetText(edvtdosyahedef, record.install_folder + L"\\Data");
  rgdataturuClick();
}

void Tfrmsetup::ConnectLocalServer() {
  std::wstring instance = sql[1][0];
  if (instance.empty()) instance = L"SQLEXPRESS";
  ConnectDatabase(L"Data Source=(local)\\" + instance + L";Integrated Security=SSPI;");
}

// A failed connect shows nothing: the session has logged it, and the statement that next needs the
// connection tries again and reports its own failure.
DatabaseResult Tfrmsetup::ConnectDatabase(const std::wstring& connection_string) {
  DefaultConnectionString.clear();
  conBase.Close();
  conBase.SetConnectionString(connection_string);
  try {
    conBase.Open();
    DefaultConnectionString = connection_string;
    return {};
  } catch (...) {
    return FailedResult();
  }
}

DatabaseResult Tfrmsetup::ExecSql(const std::wstring& text, platform::SqlQuery& query) {
  try {
    query.Close();
    query.SetText(text);
    return {query.ExecSQL(), std::nullopt};
  } catch (...) {
    return FailedResult();
  }
}

DatabaseResult Tfrmsetup::OpenSql(const std::wstring& text, platform::SqlQuery& query) {
  try {
    query.Close();
    query.SetText(text);
    query.Open();
    return {query.RecordCount(), std::nullopt};
  } catch (...) {
    query.Close();
    return FailedResult();
  }
}

// Never fails towards the caller: a file the server cannot read gives "AHBS" and "(Bilinmiyor)", or
// whatever the property walk had read before it failed.
void Tfrmsetup::ReadPrimaryFileInfo(const std::wstring& path, std::wstring& name, std::wstring& version) {
  name = L"AHBS";
  version = kUnknownVersion;
  // 1. The check fills the temporary table; when it fails nothing is read.
  bool checked = false;
  try {
    inspection_query.Close();
    inspection_query.Clear();
    for (const std::wstring& line : rules::PrimaryFileCheckLines(path)) inspection_query.Add(line);
    inspection_query.ExecSQL();
    checked = true;
  } catch (...) {
  }
  // 2. The two properties, by exact match; an error ends the walk and keeps what was read.
  if (checked) {
    try {
      inspection_query.Close();
      inspection_query.Clear();
      inspection_query.Add(std::wstring(rules::kPrimaryFilePropertiesQuery));
      inspection_query.Open();
      for (int i = 1; i <= inspection_query.RecordCount(); ++i) {
        inspection_query.SetRecNo(i);
        const std::wstring property = inspection_query.FieldAsString(L"property");
        if (property == L"Database name") {
          name = inspection_query.FieldAsString(L"value");
        } else if (property == L"Database version") {
          if (auto text = rules::FormatVersionText(inspection_query.FieldAsInteger(L"value"))) version = *text;
        }
      }
    } catch (...) {
    }
  }
  // 3. Drop the table whatever happened: a check that failed may have made it before failing, and a
  //    table left on the session would make every later check fail. An error here changes nothing.
  try {
    inspection_query.Close();
    inspection_query.Clear();
    inspection_query.Add(std::wstring(rules::kDropPrimaryFileProperties));
    inspection_query.ExecSQL();
  } catch (...) {
  }
  inspection_query.Close();
}

void Tfrmsetup::SelectMdfFile() {
  data_file_dialog.Filter = L"Veritabanı Dosyaları (*.mdf)|*.mdf";
  if (!data_file_dialog.Execute(hwnd_)) return;
  const std::wstring chosen = data_file_dialog.FileName;
  record.data_file = chosen;
  app::SetText(edvtdosyasec, chosen);
  app::SetText(edvtmdf, chosen);
  const std::wstring log = WithoutExtension(chosen) + L"_log.ldf";
  if (platform::FileExists(log)) app::SetText(edvtldf, log);
  std::wstring name, version;
  ReadPrimaryFileInfo(app::GetText(edvtdosyasec), name, version);
  app::SetText(eattachveritabani, name);
  app::SetText(lblattachdbversion, version);
}

void Tfrmsetup::SelectBackupFile() {
  data_file_dialog.Filter = L"Yedek Dosyaları (*.bak)|*.bak";
  if (!data_file_dialog.Execute(hwnd_)) return;
  const std::wstring chosen = data_file_dialog.FileName;
  if (OpenSql(rules::FileListQuery(chosen), inspection_query).count <= 0) {
    const int answer = app::MessageBox(
        L"Seçilen dosya geçerli bir veritabanı yedeği değil veya bozulmuş olabilir. Yinede devam etmek istiyor "
        L"musunuz?",
        L"Onay", MB_ICONQUESTION | MB_YESNO);
    if (answer != IDYES) {
      record.data.Fail(L"the file does not read as a database backup and was not taken: " + chosen);
      return;
    }
  }
  record.data_file = chosen;
  app::SetText(edvtdosyasec, chosen);
  // A list that failed to open has no rows. Each "D" or "L" row overwrites the one before it; a list
  // without the columns fails the handler with the session's text.
  for (inspection_query.First(); !inspection_query.Eof(); inspection_query.Next()) {
    const std::wstring type = inspection_query.FieldAsString(L"Type");
    if (type == L"D") {
      vtorgdb = inspection_query.FieldAsString(L"LogicalName");
      app::SetText(edvtmdf, inspection_query.FieldAsString(L"PhysicalName"));
      filemdf = FileNamePart(app::GetText(edvtmdf));
    } else if (type == L"L") {
      vtorgldf = inspection_query.FieldAsString(L"LogicalName");
      app::SetText(edvtldf, inspection_query.FieldAsString(L"PhysicalName"));
      fileldf = FileNamePart(app::GetText(edvtldf));
    }
  }
  app::SetText(eattachveritabani, vtorgdb);
}

void Tfrmsetup::rgdataturuClick() {
  const std::wstring target = app::GetText(edvtdosyahedef);
  const bool new_data = rgdataturu.ItemIndex() == 0;
  record.data_step = rgdataturu.ItemIndex();
  record.data_file.clear();
  app::SetText(edvtdosyasec, L"");
  app::SetText(edvtmdf, new_data ? target + L"\\ahmb.mdf" : L"");
  app::SetText(edvtldf, new_data ? target + L"\\ahmb_log.ldf" : L"");
  app::SetEnabled(btnvtdosyasec, !new_data);
  app::SetText(eattachveritabani, new_data ? L"AHBS" : L"");
  app::SetText(lblattachdbversion, new_data ? L"SQL Server 2019" : kUnknownVersion);
}

void Tfrmsetup::btnvtdosyasecClick() {
  switch (rgdataturu.ItemIndex()) {
    case 1: SelectMdfFile(); break;
    case 2: SelectBackupFile(); break;
    default: break;
  }
}

void Tfrmsetup::btnvtolusturClick() {
  const int type = rgdataturu.ItemIndex();
  const std::wstring name = app::GetText(eattachveritabani);
  record.data_step = type;
  record.database_name = name;
  if (type == 0) record.data_file = app::GetText(edvtmdf);
  DatabaseResult data;
  if (type == 2) {
    const std::wstring target = app::GetText(edvtdosyahedef);
    data = RestoreDatabase(name, app::GetText(edvtdosyasec), vtorgdb, vtorgldf, target + L"\\" + filemdf,
                           target + L"\\" + fileldf);
  } else if (type == 1) {
    data = AttachDatabase(name, app::GetText(edvtdosyasec), app::GetText(edvtldf));
  } else {
    data = AttachDatabase(name, app::GetText(edvtmdf), app::GetText(edvtldf));
  }

  if (data.failure) {
    record.data.Fail(data.failure->UserText());
    app::MessageBox(L"Veritabanı eklenemedi\r\nHata : " + data.failure->UserText(), L"İşlem Başarısız",
                    MB_ICONERROR | MB_OK);
  } else {
    record.data.Succeed(name);
    if (type == 2)
      app::MessageBox(L"Veritabanı başarıyla eklendi", L"", MB_ICONINFORMATION | MB_OK);
    else
      app::ShowMessage(L"Datanız veri tabanına başarıyla eklendi.");
  }

  // The login comes from the settings file, read only now: a missing file or value leaves out the
  // login step alone, the data step above has run all the same.
  std::wstring login, password;
  try {
    login = platform::RequiredSetting(L"Database", L"Login");
    password = platform::RequiredSetting(L"Database", L"Password");
  } catch (const velmora::Failure& e) {
    record.login.Fail(L"left out, no login in the settings: " + e.UserText());
    app::MessageBox(L"Uygulamanın veritabanı kullanıcısı oluşturulmadı.\r\n" + e.UserText(), L"Uyarı",
                    MB_ICONWARNING | MB_OK);
    return;
  }
  // The password reaches the log only inside the login batch, as a literal: both forms are masked.
  app::log::AddSecret(password);
  const std::wstring literal = rules::Quoted(password);
  if (literal.size() != password.size() + 2) app::log::AddSecret(literal.substr(1, literal.size() - 2));

  // Whatever the outcome of the data step; its own result is not shown.
  const DatabaseResult provisioned = CreateLoginAndUser(login, password, app::GetText(eattachveritabani));
  if (provisioned.failure)
    record.login.Fail(provisioned.failure->UserText());
  else
    record.login.Succeed(login);
}

DatabaseResult Tfrmsetup::AttachDatabase(const std::wstring& name, const std::wstring& data_file,
                                         const std::wstring& log_file) {
  return RunBatch(batch_query, rules::AttachLines(name, data_file, log_file));
}

DatabaseResult Tfrmsetup::RestoreDatabase(const std::wstring& name, const std::wstring& backup_file,
                                          const std::wstring& logical_data, const std::wstring& logical_log,
                                          const std::wstring& data_path, const std::wstring& log_path) {
  return RunBatch(batch_query, rules::RestoreLines(name, backup_file, logical_data, logical_log, data_path, log_path));
}

DatabaseResult Tfrmsetup::CreateLoginAndUser(const std::wstring& login, const std::wstring& password,
                                             const std::wstring& database) {
  DatabaseResult result = RunBatch(batch_query, rules::LoginAndUserLines(login, password, database));
  // Back to master whatever the batch did (line 11 switched to the application's database). Its outcome
  // does not change the result; after a failed batch its own failure, when it fails too, is the one told.
  DatabaseResult reset = ExecSql(std::wstring(rules::kUseMaster), batch_query);
  if (result.failure && reset.failure) result.failure = std::move(reset.failure);
  return result;
}
