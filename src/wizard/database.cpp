// The data page: connection to the local SQL Server instance, file inspection, attach, restore and the
// application's login.
//
// Every database operation here catches its own errors: the last-error pair (SonHataSinifi,
// SonHataMesaji) takes the error and the operation returns its failure value (-2 or false). The pair is
// never cleared; a later success leaves it as it was.
#include <exception>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "rules/format_version.h"
#include "rules/sql_texts.h"
#include "wizard/setup_window.h"

namespace {

constexpr wchar_t kUnknownVersion[] = L"(Bilinmiyor)";

// Fills the last-error pair from the exception in flight. Call only inside a catch block.
void RememberError(Tfrmsetup& w) {
  try {
    throw;
  } catch (const platform::DbError& e) {
    w.SonHataSinifi = e.kind;
    w.SonHataMesaji = e.message;
  } catch (const velmora::Failure& e) {
    w.SonHataSinifi = L"Hata";
    w.SonHataMesaji = e.UserText();
  } catch (const std::exception& e) {
    w.SonHataSinifi = L"Hata";
    w.SonHataMesaji = app::Utf8ToWide(e.what());
  } catch (...) {
    w.SonHataSinifi = L"Hata";
    w.SonHataMesaji = L"Beklenmeyen bir hata oluştu";
  }
}

// The batch convention: the lines replace the slot's text and run once as one batch; true when no
// statement of it reported an error.
bool RunBatch(Tfrmsetup& w, platform::SqlQuery& query, const std::vector<std::wstring>& lines) {
  try {
    query.Close();
    query.Clear();
    for (const std::wstring& line : lines) query.Add(line);
    query.ExecSQL();
    return true;
  } catch (...) {
    RememberError(w);
    return false;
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
  app::SetText(edvtdosyahedef, app::GetText(edloadpath) + L"\\Data");
  rgdataturuClick();
}

void Tfrmsetup::ConnectLocalServer() {
  std::wstring instance = sql[1][0];
  if (instance.empty()) instance = L"SQLEXPRESS";
  ConnectDatabase(L"Data Source=(local)\\" + instance + L";Integrated Security=SSPI;");
}

bool Tfrmsetup::ConnectDatabase(const std::wstring& connection_string) {
  DefaultConnectionString.clear();
  conBase.Close();
  conBase.SetConnectionString(connection_string);
  try {
    conBase.Open();
    DefaultConnectionString = connection_string;
  } catch (...) {
    RememberError(*this);
  }
  return conBase.Connected();
}

long long Tfrmsetup::ExecSql(const std::wstring& text, platform::SqlQuery& query) {
  try {
    query.Close();
    query.SetText(text);
    return query.ExecSQL();
  } catch (...) {
    RememberError(*this);
    return -2;
  }
}

long long Tfrmsetup::OpenSql(const std::wstring& text, platform::SqlQuery& query) {
  try {
    query.Close();
    query.SetText(text);
    query.Open();
    return query.RecordCount();
  } catch (...) {
    RememberError(*this);
    query.Close();
    return -2;
  }
}

// Never fails towards the caller and records nothing in the last-error pair: a file the server cannot
// read gives "AHBS" and "(Bilinmiyor)", or whatever the property walk had read before it failed.
void Tfrmsetup::ReadPrimaryFileInfo(const std::wstring& path, std::wstring& name, std::wstring& version) {
  name = L"AHBS";
  version = kUnknownVersion;
  // 1. The check fills the temporary table; when it fails nothing is read.
  bool checked = false;
  try {
    qtemp.Close();
    qtemp.Clear();
    for (const std::wstring& line : rules::PrimaryFileCheckLines(path)) qtemp.Add(line);
    qtemp.ExecSQL();
    checked = true;
  } catch (...) {
  }
  // 2. The two properties, by exact match; an error ends the walk and keeps what was read.
  if (checked) {
    try {
      qtemp.Close();
      qtemp.Clear();
      qtemp.Add(std::wstring(rules::kPrimaryFilePropertiesQuery));
      qtemp.Open();
      for (int i = 1; i <= qtemp.RecordCount(); ++i) {
        qtemp.SetRecNo(i);
        const std::wstring property = qtemp.FieldAsString(L"property");
        if (property == L"Database name") {
          name = qtemp.FieldAsString(L"value");
        } else if (property == L"Database version") {
          if (auto text = rules::FormatVersionText(qtemp.FieldAsInteger(L"value"))) version = *text;
        }
      }
    } catch (...) {
    }
  }
  // 3. Drop the table whatever happened: a check that failed may have made it before failing, and a
  //    table left on the session would make every later check fail. An error here changes nothing.
  try {
    qtemp.Close();
    qtemp.Clear();
    qtemp.Add(std::wstring(rules::kDropPrimaryFileProperties));
    qtemp.ExecSQL();
  } catch (...) {
  }
  qtemp.Close();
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
  if (OpenSql(rules::FileListQuery(chosen), qtemp) <= 0) {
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
  // A list that failed to open has no rows. Each "D" or "L" row overwrites the one before it.
  try {
    for (qtemp.First(); !qtemp.Eof(); qtemp.Next()) {
      const std::wstring type = qtemp.FieldAsString(L"Type");
      if (type == L"D") {
        vtorgdb = qtemp.FieldAsString(L"LogicalName");
        app::SetText(edvtmdf, qtemp.FieldAsString(L"PhysicalName"));
        filemdf = FileNamePart(app::GetText(edvtmdf));
      } else if (type == L"L") {
        vtorgldf = qtemp.FieldAsString(L"LogicalName");
        app::SetText(edvtldf, qtemp.FieldAsString(L"PhysicalName"));
        fileldf = FileNamePart(app::GetText(edvtldf));
      }
    }
  } catch (const platform::DbError& e) {
    throw velmora::Failure(e.message);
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
  bool ok = false;
  if (type == 2) {
    const std::wstring target = app::GetText(edvtdosyahedef);
    ok = RestoreDatabase(name, app::GetText(edvtdosyasec), vtorgdb, vtorgldf, target + L"\\" + filemdf,
                         target + L"\\" + fileldf);
  } else if (type == 1) {
    ok = AttachDatabase(name, app::GetText(edvtdosyasec), app::GetText(edvtldf));
  } else {
    ok = AttachDatabase(name, app::GetText(edvtmdf), app::GetText(edvtldf));
  }

  if (ok) record.data.Succeed(name);
  else record.data.Fail(SonHataMesaji);
  if (!ok)
    app::MessageBox(L"Veritabanı eklenemedi\r\nHata : " + SonHataMesaji, L"İşlem Başarısız", MB_ICONERROR | MB_OK);
  else if (type == 2)
    app::MessageBox(L"Veritabanı başarıyla eklendi", L"", MB_ICONINFORMATION | MB_OK);
  else
    app::ShowMessage(L"Datanız veri tabanına başarıyla eklendi.");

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
  if (CreateLoginAndUser(login, password, app::GetText(eattachveritabani)))
    record.login.Succeed(login);
  else
    record.login.Fail(SonHataMesaji);
}

bool Tfrmsetup::AttachDatabase(const std::wstring& name, const std::wstring& data_file, const std::wstring& log_file) {
  return RunBatch(*this, qUse, rules::AttachLines(name, data_file, log_file));
}

bool Tfrmsetup::RestoreDatabase(const std::wstring& name, const std::wstring& backup_file,
                                const std::wstring& logical_data, const std::wstring& logical_log,
                                const std::wstring& data_path, const std::wstring& log_path) {
  return RunBatch(*this, qUse, rules::RestoreLines(name, backup_file, logical_data, logical_log, data_path, log_path));
}

bool Tfrmsetup::CreateLoginAndUser(const std::wstring& login, const std::wstring& password,
                                   const std::wstring& database) {
  const bool ok = RunBatch(*this, qUse, rules::LoginAndUserLines(login, password, database));
  // Back to master whatever the batch did (line 11 switched to the application's database).
  ExecSql(std::wstring(rules::kUseMaster), qUse);
  return ok;
}
