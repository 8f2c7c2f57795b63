// The data page end to end: the wizard's window and handlers, the real ODBC stack (FreeTDS under the
// Microsoft driver name) and the TDS test server, which records every batch it receives.
#include <gtest/gtest.h>

#include <optional>

#include "app/app.h"
#include "platform/files.h"
#include "platform/odbc_session.h"
#include "platform/settings.h"
#include "rules/data_folder_rules.h"
#include "rules/sql_texts.h"
#include "support/tds_support.h"
#include "support/wizard_support.h"

namespace {

// What a database operation of the wizard gave: the failure it threw, if any.
struct DatabaseResult {
  std::optional<velmora::Failure> failure;
  bool Succeeded() const { return !failure; }
};
template <class F>
DatabaseResult Try(F&& operation) {
  try {
    operation();
    return {};
  } catch (const velmora::Failure& e) {
    return {e};
  }
}

using Lines = std::vector<std::wstring>;

// The test's own login; the shipped password never appears in a test.
constexpr wchar_t kTestPassword[] = L"Test'Pw]1";

constexpr char kSuccessfulScript[] = R"([
  {"match": "CREATE LOGIN", "statements": [{"use": "master"}, {"done": null}]},
  {"match": "sp_attach_db|RESTORE DATABASE", "statements": [{"use": "master"}, {"done": null}]}
])";

class DataPage : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    const std::string missing = DatabasePeersMissing();
    ASSERT_TRUE(missing.empty()) << missing;
    WriteSettings("[Database]\r\nLogin=velmora\r\nPassword=" + app::WideToUtf8(kTestPassword) + "\r\n");
    platform::RedirectLocalServer(TdsConnectionString());
    SetTdsScript(kSuccessfulScript);
    wizard->record.install_folder = L"D:\\Foo";
    wizard->ShowRecord();
    wizard->SetActivePageIndex(4);
  }
  void TearDown() override {
    platform::RedirectLocalServer(L"");
    platform::SetSettingsFile(L"");
    WizardTest::TearDown();
  }
  void WriteSettings(const std::string& text) {
    WriteUtf8File(folder + L"VelmoraSetup.ini", text);
    platform::SetSettingsFile(folder + L"VelmoraSetup.ini");
  }
  // Enters the page and forgets what entering sent.
  void Enter() {
    wizard->PrepareDataPage();
    record.Mark();
  }
  // A real install folder under the test's folder (the data page makes its Data folder and copies into it).
  std::wstring UseRealInstallFolder(const std::wstring& name = L"Kurulum") {
    const std::wstring install = folder + name;
    wizard->record.install_folder = install;
    wizard->ShowRecord();
    return install;
  }
  // A file as a user saves it in a profile folder, outside the install folder.
  std::wstring ProfileFile(const std::wstring& relative, const std::string& bytes = "yedek") {
    for (size_t cut = relative.find(L'\\'); cut != std::wstring::npos; cut = relative.find(L'\\', cut + 1))
      CreateDirectoryW((folder + relative.substr(0, cut)).c_str(), nullptr);
    WriteUtf8File(folder + relative, bytes);
    return folder + relative;
  }
  void ChooseDataType(int index) { Click(wizard->rgdataturu.items.at(static_cast<size_t>(index))); }
  std::wstring Text(HWND control) { return app::GetText(control); }
  Lines Provisioning(const std::wstring& database) {
    return rules::LoginAndUserLines(L"velmora", kTestPassword, database);
  }

  TdsRecord record;
};

TEST_F(DataPage, EnteringConnectsToTheReportedInstanceAndPreparesNewData) {
  const struct {
    std::wstring instance, connection_string;
  } cases[] = {
      {L"", L"Data Source=(local)\\SQLEXPRESS;Integrated Security=SSPI;"},
      {L"VELMORA2019", L"Data Source=(local)\\VELMORA2019;Integrated Security=SSPI;"},
  };
  for (const auto& c : cases) {
    wizard->record.report.sql[1][0] = c.instance;
    record.Mark();
    wizard->PrepareDataPage();
    EXPECT_EQ(wizard->conBase.ConnectionString(), c.connection_string);
    EXPECT_TRUE(wizard->conBase.Connected());
    EXPECT_EQ(record.Logins(), 1);
  }
  EXPECT_EQ(wizard->rgdataturu.ItemIndex(), 0);
  EXPECT_EQ(Text(wizard->edvtdosyahedef), L"D:\\Foo\\Data");
  EXPECT_EQ(Text(wizard->edvtdosyasec), L"");
  EXPECT_EQ(Text(wizard->edvtmdf), L"D:\\Foo\\Data\\ahmb.mdf");
  EXPECT_EQ(Text(wizard->edvtldf), L"D:\\Foo\\Data\\ahmb_log.ldf");
  EXPECT_EQ(Text(wizard->eattachveritabani), L"AHBS");
  EXPECT_EQ(Text(wizard->lblattachdbversion), L"SQL Server 2019");
  EXPECT_FALSE(app::IsEnabled(wizard->btnvtdosyasec));
  EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(DataPage, ChangingTheDataTypeResetsTheFields) {
  Enter();
  wizard->record.backup_logical_data = L"from an earlier backup";
  for (int type : {1, 2}) {
    wizard->record.data_file = L"C:\\x.bak";
    ChooseDataType(type);
    EXPECT_EQ(wizard->rgdataturu.ItemIndex(), type);
    for (HWND box : {wizard->edvtdosyasec, wizard->edvtmdf, wizard->edvtldf, wizard->eattachveritabani})
      EXPECT_EQ(Text(box), L"");
    EXPECT_EQ(Text(wizard->lblattachdbversion), L"(Bilinmiyor)");
    EXPECT_TRUE(app::IsEnabled(wizard->btnvtdosyasec));
  }
  ChooseDataType(0);
  EXPECT_EQ(Text(wizard->edvtmdf), L"D:\\Foo\\Data\\ahmb.mdf");
  EXPECT_EQ(Text(wizard->edvtldf), L"D:\\Foo\\Data\\ahmb_log.ldf");
  EXPECT_EQ(Text(wizard->eattachveritabani), L"AHBS");
  EXPECT_EQ(Text(wizard->lblattachdbversion), L"SQL Server 2019");
  EXPECT_FALSE(app::IsEnabled(wizard->btnvtdosyasec));
  EXPECT_EQ(wizard->record.backup_logical_data, L"from an earlier backup");
}

TEST_F(DataPage, NewDataIsAttachedThenTheLoginProvisionedAndTheConnectionResetToMaster) {
  Enter();
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, L"Datanız veri tabanına başarıyla eklendi.");
  EXPECT_EQ(answers.boxes[0].caption, app::Title());
  EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_OK));
  const std::vector<Lines> expected = {
      rules::AttachLines(L"AHBS", L"D:\\Foo\\Data\\ahmb.mdf", L"D:\\Foo\\Data\\ahmb_log.ldf"),
      Provisioning(L"AHBS"),
      {L"USE [master]"},
  };
  EXPECT_EQ(record.BatchLines(), expected);
  // The password from the settings file reaches the server quoted, and nothing else.
  EXPECT_NE(record.Batches().at(1).find(L"WITH PASSWORD=N'Test''Pw]1', DEFAULT_DATABASE"), std::wstring::npos);
}

// What a timer saw of the window while the server took its time: the window's thread handled the timer's
// messages, with the window disabled and the page saying what it waits for.
struct SeenWhileBusy {
  HWND window = nullptr, status = nullptr;
  int ticks = 0;
  bool enabled_seen = false;
  std::wstring status_text;
};
SeenWhileBusy g_seen;

void CALLBACK LookAtTheBusyPage(HWND, UINT, UINT_PTR, DWORD) {
  ++g_seen.ticks;
  if (IsWindowEnabled(g_seen.window)) g_seen.enabled_seen = true;
  if (g_seen.status_text.empty()) g_seen.status_text = app::GetText(g_seen.status);
}

TEST_F(DataPage, TheWindowKeepsAnsweringWhileTheServerTakesSecondsPerBatch) {
  SetTdsScript(R"([
    {"match": "CREATE LOGIN", "statements": [{"sleep": 3}, {"use": "master"}, {"done": null}]},
    {"match": "sp_attach_db", "statements": [{"sleep": 3}, {"use": "master"}, {"done": null}]}
  ])");
  Enter();
  g_seen = {wizard->Handle(), wizard->data_status};
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, &LookAtTheBusyPage);
  Click(wizard->btnvtolustur);
  KillTimer(nullptr, timer);
  EXPECT_GT(g_seen.ticks, 0) << "no message was handled during the attach and the login batches";
  EXPECT_FALSE(g_seen.enabled_seen) << "the page took input while the server worked";
  EXPECT_EQ(g_seen.status_text, L"Veritabanı ekleniyor, lütfen bekleyiniz...");
  // Afterwards the page is as before, and the steps went through.
  EXPECT_TRUE(IsWindowEnabled(wizard->Handle()));
  EXPECT_EQ(Text(wizard->data_status), L"");
  EXPECT_TRUE(wizard->record.data.Succeeded());
  EXPECT_TRUE(wizard->record.login.Succeeded());
}

TEST_F(DataPage, AnErrorInALaterStatementOfTheAttachIsShownAsFailure) {
  SetTdsScript(R"([
    {"match": "sp_attach_db", "statements": [{"use": "master"},
      {"error": {"number": 5120, "severity": 16, "state": 101,
                 "message": "Unable to open the physical file \"D:\\Foo\\Data\\ahmb.mdf\". İşletim sistemi hatası 2."}}]}
  ])");
  Enter();
  app::SetText(wizard->eattachveritabani, L"Velmora]Test");  // typed by the user
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, L"İşlem Başarısız");
  EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(answers.boxes[0].text,
            L"Veritabanı eklenemedi\r\nHata : Unable to open the physical file \"D:\\Foo\\Data\\ahmb.mdf\". "
            L"İşletim sistemi hatası 2.");
  // The login is provisioned all the same, for the name as typed (the bracket escaped).
  const std::vector<Lines> expected = {
      rules::AttachLines(L"Velmora]Test", L"D:\\Foo\\Data\\ahmb.mdf", L"D:\\Foo\\Data\\ahmb_log.ldf"),
      Provisioning(L"Velmora]Test"),
      {L"USE [master]"},
  };
  EXPECT_EQ(record.BatchLines(), expected);
  EXPECT_EQ(record.BatchLines().at(1).at(10), L"USE [Velmora]]Test]");
}

TEST_F(DataPage, ASecondPressSendsEverythingAgainAndTheExistingLoginFailsSilently) {
  Enter();
  Click(wizard->btnvtolustur);
  SetTdsScript(R"([
    {"match": "CREATE LOGIN", "statements": [{"use": "master"},
      {"error": {"number": 15025, "severity": 16, "state": 2,
                 "message": "The server principal 'velmora' already exists."}}]}
  ])");
  record.Mark();
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(answers.boxes[1].text, L"Datanız veri tabanına başarıyla eklendi.");
  EXPECT_EQ(record.BatchLines().size(), 3u);
  EXPECT_TRUE(wizard->record.data.Succeeded());
  EXPECT_TRUE(wizard->record.login.Failed());
  EXPECT_EQ(wizard->record.login.Detail(), L"The server principal 'velmora' already exists.");

  record.Mark();
  const auto refused = Try([&] { wizard->CreateLoginAndUser(L"velmora", kTestPassword, L"AHBS"); return 0LL; });
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->Kind(), velmora::FailureKind::kCommand);
  EXPECT_EQ(refused.failure->UserText(), L"The server principal 'velmora' already exists.");
  EXPECT_EQ(record.BatchLines(), (std::vector<Lines>{Provisioning(L"AHBS"), {L"USE [master]"}}));
  SetTdsScript("[]");
  EXPECT_TRUE(Try([&] { wizard->CreateLoginAndUser(L"velmora", kTestPassword, L"AHBS"); return 0LL; }).Succeeded());
}

// The closing "USE [master]" runs after a failed provisioning too; when it fails as well, its failure is
// the login step's reason (the later word on the session), and after a good batch it changes nothing.
TEST_F(DataPage, AFailedResetAfterAFailedProvisioningIsTheLoginStepsReason) {
  const std::string failing_reset = R"({"match": "^USE \\[master\\]$", "statements": [
      {"error": {"number": 911, "severity": 16, "state": 1, "message": "Database 'master' does not exist."}}]})";
  const std::string existing_login = R"({"match": "CREATE LOGIN", "statements": [{"use": "master"},
      {"error": {"number": 15025, "severity": 16, "state": 2, "message": "The server principal 'velmora' already exists."}}]})";
  Enter();
  SetTdsScript("[" + existing_login + ", " + failing_reset + "]");
  Click(wizard->btnvtolustur);
  EXPECT_TRUE(wizard->record.login.Failed());
  EXPECT_EQ(wizard->record.login.Detail(), L"Database 'master' does not exist.");

  SetTdsScript("[" + failing_reset + "]");
  Click(wizard->btnvtolustur);
  EXPECT_TRUE(wizard->record.login.Succeeded());
  EXPECT_EQ(wizard->record.login.Detail(), L"velmora");
}

TEST_F(DataPage, ABackupFillsTheFieldsAndTheRestoreMovesBothFilesIntoTheTargetFolder) {
  SetTdsScript(R"([
    {"match": "RESTORE FILELISTONLY", "statements": [{"use": "master"},
      {"rows": {"columns": [["Type", "nvarchar", 1], ["LogicalName", "nvarchar", 128], ["PhysicalName", "nvarchar", 260]],
                "data": [["D", "old", "C:\\Old\\old.mdf"],
                         ["D", "ahmb", "C:\\Program Files\\Microsoft SQL Server\\DATA\\ahmb.mdf"],
                         ["F", "ft", "C:\\ft"],
                         ["L", "ahmb_log", "D:\\Yedekler\\Çalışma\\ahmb_log.ldf"]]}}]},
    {"match": "RESTORE DATABASE", "statements": [{"use": "master"}, {"info": {"number": 3211, "state": 1,
      "message": "10 percent processed."}}, {"done": null}]}
  ])");
  // The backup lies on the user's desktop, which the SQL service cannot read: the server only ever gets
  // its copy in the install folder's Data folder, which the page makes.
  const std::wstring install = UseRealInstallFolder();
  Enter();
  ChooseDataType(2);
  const std::wstring backup = ProfileFile(L"Kullanıcılar\\ayşe\\Masaüstü\\O'Neil.bak", "bir yedek");
  const std::wstring copy = install + L"\\Data\\O'Neil.bak";
  answers.file_answers.push_back(backup);
  Click(wizard->btnvtdosyasec);
  EXPECT_EQ(answers.file_filters, (Lines{L"Yedek Dosyaları (*.bak)|*.bak"}));
  EXPECT_EQ(ReadBinaryFile(copy), "bir yedek");
  EXPECT_EQ(ReadBinaryFile(backup), "bir yedek");
  EXPECT_EQ(record.Batches(), (Lines{L"USE [master] RESTORE FILELISTONLY FROM DISK = N'" + install +
                                     L"\\Data\\O''Neil.bak'"}));
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_EQ(Text(wizard->edvtdosyasec), backup);
  EXPECT_EQ(Text(wizard->edvtmdf), L"C:\\Program Files\\Microsoft SQL Server\\DATA\\ahmb.mdf");
  EXPECT_EQ(Text(wizard->edvtldf), L"D:\\Yedekler\\Çalışma\\ahmb_log.ldf");
  EXPECT_EQ(wizard->record.backup_logical_data, L"ahmb");
  EXPECT_EQ(wizard->record.backup_logical_log, L"ahmb_log");
  EXPECT_EQ(Text(wizard->eattachveritabani), L"ahmb");
  EXPECT_EQ(Text(wizard->lblattachdbversion), L"(Bilinmiyor)");

  record.Mark();
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, L"Veritabanı başarıyla eklendi");
  EXPECT_EQ(answers.boxes[0].caption, L"");
  EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_ICONINFORMATION | MB_OK));
  const std::vector<Lines> expected = {
      rules::RestoreLines(L"ahmb", copy, L"ahmb", L"ahmb_log", install + L"\\Data\\ahmb.mdf",
                          install + L"\\Data\\ahmb_log.ldf"),
      Provisioning(L"ahmb"),
      {L"USE [master]"},
  };
  EXPECT_EQ(record.BatchLines(), expected);
}

TEST_F(DataPage, AnUnreadableOrEmptyBackupAsksBeforeItIsTaken) {
  const char* const unreadable = R"([{"match": "FILELISTONLY", "statements": [{"use": "master"},
      {"error": [{"number": 3241, "severity": 16, "state": 0, "message": "The media family on device is incorrectly formed."},
                 {"number": 3013, "severity": 16, "state": 1, "message": "RESTORE FILELIST is terminating abnormally."}]}]}])";
  const char* const empty = R"([{"match": "FILELISTONLY", "statements": [{"use": "master"},
      {"rows": {"columns": [["Type", "nvarchar", 1], ["LogicalName", "nvarchar", 128], ["PhysicalName", "nvarchar", 260]],
                "data": []}}]}])";
  const struct {
    const char* script;
    int answer;
  } cases[] = {{unreadable, IDNO}, {unreadable, IDYES}, {empty, IDNO}, {empty, IDYES}};
  UseRealInstallFolder();
  const std::wstring bad = ProfileFile(L"bozuk.bak", "bozuk");
  Enter();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    SetTdsScript(c.script);
    ChooseDataType(2);
    wizard->record.backup_logical_data = L"earlier";
    answers.boxes.clear();
    answers.box_answers = {c.answer};
    answers.file_answers = {bad};
    Click(wizard->btnvtdosyasec);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].caption, L"Onay");
    EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(answers.boxes[0].text,
              L"Seçilen dosya geçerli bir veritabanı yedeği değil veya bozulmuş olabilir. Yinede devam etmek "
              L"istiyor musunuz?");
    EXPECT_EQ(Text(wizard->edvtdosyasec), c.answer == IDYES ? bad : L"");
    EXPECT_EQ(Text(wizard->eattachveritabani), c.answer == IDYES ? L"earlier" : L"");
    EXPECT_EQ(Text(wizard->edvtmdf), L"");
  }
}

TEST_F(DataPage, ADataFileGivesItsNameVersionAndCompanionLog) {
  // Real files: the companion log is looked for on disk. The install folder's name holds a quote.
  const std::wstring target = UseRealInstallFolder(L"O'Neil") + L"\\Data\\";
  const std::wstring data = folder + L"Belgeler\\";
  ASSERT_TRUE(platform::CreateDir(data));
  WriteUtf8File(data + L"velmora.mdf", "mdf");
  WriteUtf8File(data + L"velmora_log.ldf", "ldf");
  WriteUtf8File(data + L"other.mdf", "mdf");
  SetTdsScript(R"([
    {"match": "checkprimaryfile", "statements": [{"done": null}, {"done": null}, {"done": 1}, {"done": 3}]},
    {"match": "FROM #smoPrimaryFileProp", "statements": [
      {"rows": {"columns": [["property", "nvarchar", 4000], ["value", "nvarchar", 4000]],
                "data": [["Database name", "Velmora'DB"], ["database version", "611"], ["Database version", "904"],
                         ["Database ID", "5"], [null, null]]}}]},
    {"match": "sp_attach_db", "statements": [{"use": "master"}, {"done": null}]}
  ])");
  Enter();
  ChooseDataType(1);
  answers.file_answers.push_back(data + L"velmora.mdf");
  Click(wizard->btnvtdosyasec);
  EXPECT_EQ(answers.file_filters, (Lines{L"Veritabanı Dosyaları (*.mdf)|*.mdf"}));
  // The server reads the file's properties from the copy it can reach.
  EXPECT_EQ(ReadBinaryFile(target + L"velmora.mdf"), "mdf");
  const std::vector<Lines> checks = {
      rules::PrimaryFileCheckLines(target + L"velmora.mdf"),
      {std::wstring(rules::kPrimaryFilePropertiesQuery)},
      {std::wstring(rules::kDropPrimaryFileProperties)},
  };
  EXPECT_EQ(record.BatchLines(), checks);
  EXPECT_NE(record.Batches().at(0).find(L"(N''" + folder + L"O''''Neil\\Data\\velmora.mdf'' , 2)'"), std::wstring::npos);
  EXPECT_EQ(Text(wizard->edvtdosyasec), data + L"velmora.mdf");
  EXPECT_EQ(Text(wizard->edvtmdf), data + L"velmora.mdf");
  EXPECT_EQ(Text(wizard->edvtldf), data + L"velmora_log.ldf");
  EXPECT_EQ(Text(wizard->eattachveritabani), L"Velmora'DB");
  EXPECT_EQ(Text(wizard->lblattachdbversion), L"SQL Server 2019");
  EXPECT_TRUE(answers.boxes.empty());

  // A file without a companion log keeps the log path of the file chosen before.
  answers.file_answers.push_back(data + L"other.mdf");
  Click(wizard->btnvtdosyasec);
  EXPECT_EQ(Text(wizard->edvtmdf), data + L"other.mdf");
  EXPECT_EQ(Text(wizard->edvtldf), data + L"velmora_log.ldf");

  // Cancelling changes nothing.
  Click(wizard->btnvtdosyasec);
  EXPECT_EQ(Text(wizard->edvtdosyasec), data + L"other.mdf");

  record.Mark();
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, L"Datanız veri tabanına başarıyla eklendi.");
  // The page shows the chosen files; the attach names their copies.
  EXPECT_EQ(record.BatchLines().at(0),
            rules::AttachLines(L"Velmora'DB", target + L"other.mdf", target + L"velmora_log.ldf"));
  EXPECT_EQ(ReadBinaryFile(target + L"velmora_log.ldf"), "ldf");
}

TEST_F(DataPage, AFailedPrimaryFileCheckGivesTheDefaultsAndDropsTheTable) {
  SetTdsScript(R"([
    {"match": "checkprimaryfile", "statements": [{"done": null}, {"done": null}, {"done": 1},
      {"error": {"number": 5133, "severity": 16, "state": 1,
                 "message": "Directory lookup for the file failed with the operating system error 2."}}]}
  ])");
  const std::wstring install = UseRealInstallFolder();
  Enter();
  ChooseDataType(1);
  answers.file_answers.push_back(ProfileFile(L"x.mdf"));
  Click(wizard->btnvtdosyasec);
  // No property is read; the table the check may have made is dropped all the same.
  EXPECT_EQ(record.BatchLines(), (std::vector<Lines>{rules::PrimaryFileCheckLines(install + L"\\Data\\x.mdf"),
                                                     {std::wstring(rules::kDropPrimaryFileProperties)}}));
  EXPECT_EQ(Text(wizard->eattachveritabani), L"AHBS");
  EXPECT_EQ(Text(wizard->lblattachdbversion), L"(Bilinmiyor)");
  EXPECT_FALSE(wizard->record.data.Ran());  // the inspection records nothing
  EXPECT_TRUE(answers.boxes.empty());
}

// The server keeps #smoPrimaryFileProp for the session: a check whose dbcc failed after the table was
// made leaves it there, and a later create of the same table fails. The script models that with a
// flag of the connection.
TEST_F(DataPage, TwoFileChecksInARowAfterAFailedOneBothReadTheFile) {
  SetTdsScript(R"([
    {"match": "create table #smoPrimaryFileProp", "if_set": "table", "statements": [
      {"error": {"number": 2714, "severity": 16, "state": 6,
                 "message": "There is already an object named '#smoPrimaryFileProp' in the database."}}]},
    {"match": "bozuk\\.mdf", "set": "table", "statements": [{"done": null}, {"done": null}, {"done": 1},
      {"error": {"number": 5172, "severity": 16, "state": 15,
                 "message": "The header for file 'C:\\Veri\\bozuk.mdf' is not a valid database file header."}}]},
    {"match": "checkprimaryfile", "set": "table", "statements": [{"done": null}, {"done": null}, {"done": 1}, {"done": 2}]},
    {"match": "FROM #smoPrimaryFileProp", "if_set": "table", "statements": [
      {"rows": {"columns": [["property", "nvarchar", 4000], ["value", "nvarchar", 4000]],
                "data": [["Database name", "Velmora"], ["Database version", "869"]]}}]},
    {"match": "DROP TABLE #smoPrimaryFileProp", "unset": "table", "statements": [{"done": null}]}
  ])");
  UseRealInstallFolder();
  Enter();
  ChooseDataType(1);
  const struct {
    std::wstring file, name, version;
  } checks[] = {
      {ProfileFile(L"bozuk.mdf"), L"AHBS", L"(Bilinmiyor)"},
      {ProfileFile(L"velmora.mdf"), L"Velmora", L"SQL Server 2017"},
      {ProfileFile(L"ikinci.mdf"), L"Velmora", L"SQL Server 2017"},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(app::WideToUtf8(c.file));
    app::SetText(wizard->eattachveritabani, L"");
    answers.file_answers.push_back(c.file);
    Click(wizard->btnvtdosyasec);
    EXPECT_EQ(Text(wizard->eattachveritabani), c.name);
    EXPECT_EQ(Text(wizard->lblattachdbversion), c.version);
  }
  EXPECT_TRUE(answers.boxes.empty());
}

TEST_F(DataPage, AFailedConnectShowsNothingUntilThePressReportsIt) {
  platform::RedirectLocalServer(DeadServerConnectionString());
  Enter();
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_FALSE(wizard->conBase.Connected());
  EXPECT_FALSE(wizard->record.data.Ran());
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, L"İşlem Başarısız");
  EXPECT_EQ(answers.boxes[0].text.rfind(L"Veritabanı eklenemedi\r\nHata : ", 0), 0u);
  EXPECT_GT(answers.boxes[0].text.size(), std::wstring(L"Veritabanı eklenemedi\r\nHata : ").size());
}

TEST_F(DataPage, AMissingLoginSettingStillAttachesAndLeavesOutOnlyTheLogin) {
  const struct {
    std::string settings;  // empty: no file at all
    std::wstring named;
  } cases[] = {
      {"[Database]\r\nLogin=velmora\r\n", L"\"Password\""},
      {"[Database]\r\nPassword=" + app::WideToUtf8(kTestPassword) + "\r\n", L"\"Login\""},
      {"[Database]\r\nLogin=velmora\r\nPassword=\r\n", L"\"Password\""},
      {"", L"Ayar dosyası bulunamadı"},
  };
  Enter();
  for (const auto& c : cases) {
    SCOPED_TRACE(app::WideToUtf8(c.named));
    if (c.settings.empty()) {
      platform::SetSettingsFile(folder + L"missing.ini");
    } else {
      WriteSettings(c.settings);
    }
    answers.boxes.clear();
    record.Mark();
    Click(wizard->btnvtolustur);
    // The data is attached and reported; then the user learns that the login step was left out.
    EXPECT_EQ(record.BatchLines(),
              (std::vector<Lines>{rules::AttachLines(L"AHBS", L"D:\\Foo\\Data\\ahmb.mdf", L"D:\\Foo\\Data\\ahmb_log.ldf")}));
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].text, L"Datanız veri tabanına başarıyla eklendi.");
    EXPECT_EQ(answers.boxes[1].caption, L"Uyarı");
    EXPECT_EQ(answers.boxes[1].flags, static_cast<UINT>(MB_ICONWARNING | MB_OK));
    EXPECT_EQ(answers.boxes[1].text.rfind(L"Uygulamanın veritabanı kullanıcısı oluşturulmadı.\r\n", 0), 0u)
        << app::WideToUtf8(answers.boxes[1].text);
    EXPECT_NE(answers.boxes[1].text.find(c.named), std::wstring::npos) << app::WideToUtf8(answers.boxes[1].text);
    EXPECT_EQ(answers.boxes[1].text.find(kTestPassword), std::wstring::npos);
  }

  // A failed attach is reported first, and the missing login second.
  SetTdsScript(R"([{"match": "sp_attach_db", "statements": [{"use": "master"},
      {"error": {"number": 1801, "severity": 16, "state": 3, "message": "Database 'AHBS' already exists."}}]}])");
  answers.boxes.clear();
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(answers.boxes[0].text, L"Veritabanı eklenemedi\r\nHata : Database 'AHBS' already exists.");
  EXPECT_EQ(answers.boxes[1].caption, L"Uyarı");
}

TEST_F(DataPage, AnErrorInsideASuccessfulAttachIsShownAsFailureWithTheServersText) {
  SetTdsScript(R"([
    {"match": "CREATE LOGIN", "statements": [{"use": "master"}, {"done": null}]},
    {"match": "sp_attach_db", "statements": [{"use": "master"},
      {"error_as_info": {"number": 262, "state": 1, "message": "CREATE DATABASE permission denied in database 'master'."}},
      {"done": null}]}
  ])");
  Enter();
  Click(wizard->btnvtolustur);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].caption, L"İşlem Başarısız");
  EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(answers.boxes[0].text,
            L"Veritabanı eklenemedi\r\nHata : CREATE DATABASE permission denied in database 'master'.");
  // The login step runs as after any failed attach.
  EXPECT_EQ(record.BatchLines().size(), 3u);
}

// A data folder with Turkish letters reaches the server unchanged, in a Unicode literal, in every
// statement that carries it: the attach, the primary-file check (inside its dynamic SQL too), the
// backup's file list and the restore.
TEST_F(DataPage, TurkishFoldersArriveIntactAsUnicodeLiterals) {
  const std::wstring setup = folder + L"Kurulum Dosyaları";
  const std::wstring chosen = ProfileFile(L"Şube Verileri\\Çağrı Ğüz\\veri.mdf");
  const std::wstring backup = ProfileFile(L"Şube Verileri\\Yedek\\ığş.bak");
  SetTdsScript(R"([
    {"match": "RESTORE FILELISTONLY", "statements": [{"use": "master"},
      {"rows": {"columns": [["Type", "nvarchar", 1], ["LogicalName", "nvarchar", 128], ["PhysicalName", "nvarchar", 260]],
                "data": [["D", "ahmb", "C:\\Eski Klasör\\ahmb.mdf"], ["L", "ahmb_log", "C:\\Eski Klasör\\ahmb_log.ldf"]]}}]},
    {"match": "checkprimaryfile", "statements": [{"done": null}, {"done": null}, {"done": 1}, {"done": 2}]},
    {"match": "FROM #smoPrimaryFileProp", "statements": [
      {"rows": {"columns": [["property", "nvarchar", 4000], ["value", "nvarchar", 4000]],
                "data": [["Database name", "Çağrı"]]}}]},
    {"match": ".", "statements": [{"done": null}]}
  ])");
  wizard->record.install_folder = setup;
  wizard->ShowRecord();
  Enter();
  Click(wizard->btnvtolustur);
  ChooseDataType(1);
  answers.file_answers.push_back(chosen);
  Click(wizard->btnvtdosyasec);
  ChooseDataType(2);
  answers.file_answers.push_back(backup);
  Click(wizard->btnvtdosyasec);
  Click(wizard->btnvtolustur);

  const std::vector<std::wstring> batches = record.Batches();
  const std::wstring data = setup + L"\\Data\\";
  const struct {
    const char* what;
    std::wstring literal;
  } expected[] = {
      {"attach: data file", L"N'" + data + L"ahmb.mdf'"},
      {"attach: log file", L"N'" + data + L"ahmb_log.ldf'"},
      {"check: the command and the path inside it", L"N'dbcc checkprimaryfile (N''" + data + L"veri.mdf'' , 2)'"},
      {"file list", L"FROM DISK = N'" + data + L"ığş.bak'"},
      {"restore: backup", L"FROM  DISK = N'" + data + L"ığş.bak' WITH"},
      {"restore: data file", L"TO N'" + data + L"ahmb.mdf'"},
      {"restore: log file", L"TO N'" + data + L"ahmb_log.ldf'"},
  };
  for (const auto& e : expected) {
    bool found = false;
    for (const std::wstring& batch : batches) found = found || batch.find(e.literal) != std::wstring::npos;
    EXPECT_TRUE(found) << e.what << ": " << app::WideToUtf8(e.literal);
  }
  EXPECT_EQ(Text(wizard->edvtdosyasec), backup);
}

// A rerun after a cut: the database is attached from the target's own files already, and the login and its
// user are there. Nothing is attached again, the batch's "already exists" is no failure, and both steps
// are done. A database of that name on other files is attached as before (and fails as the server says).
TEST_F(DataPage, ARerunFindsTheDataAttachedAndTheLoginThereAndGoesThrough) {
  const std::string files = R"({"match": "sys\\.master_files", "statements": [
      {"rows": {"columns": [["type_desc", "nvarchar", 60], ["physical_name", "nvarchar", 260]],
                "data": [["ROWS", "D:\\Foo\\Data\\ahmb.mdf"], ["LOG", "D:\\Foo\\Data\\ahmb_log.ldf"]]}}]})";
  const std::string present = R"({"match": "SUSER_ID", "statements": [
      {"rows": {"columns": [["login_exists", "int"], ["user_exists", "int"]], "data": [[1, 1]]}}]})";
  const std::string existing_login = R"({"match": "CREATE LOGIN", "statements": [{"use": "master"},
      {"error": {"number": 15025, "severity": 16, "state": 2, "message": "The server principal 'velmora' already exists."}}]})";
  Enter();
  SetTdsScript("[" + files + ", " + present + ", " + existing_login + "]");
  record.Mark();
  Click(wizard->btnvtolustur);
  EXPECT_TRUE(wizard->record.data.Succeeded());
  EXPECT_TRUE(wizard->record.login.Succeeded()) << app::WideToUtf8(wizard->record.login.Text());
  for (const auto& batch : record.Batches()) EXPECT_EQ(batch.find(L"sp_attach_db"), std::wstring::npos);
  EXPECT_EQ(record.LookUps().size(), 3u);  // the files, the triggers, the login and its user

  // The same name on other files: the attach is sent and its failure is the step's.
  const std::string elsewhere = R"({"match": "sys\\.master_files", "statements": [
      {"rows": {"columns": [["type_desc", "nvarchar", 60], ["physical_name", "nvarchar", 260]],
                "data": [["ROWS", "C:\\Eski\\ahmb.mdf"], ["LOG", "C:\\Eski\\ahmb_log.ldf"]]}}]})";
  const std::string attach_refused = R"({"match": "sp_attach_db", "statements": [{"use": "master"},
      {"error": {"number": 1801, "severity": 16, "state": 3, "message": "Database 'AHBS' already exists."}}]})";
  SetTdsScript("[" + elsewhere + ", " + attach_refused + "]");
  record.Mark();
  Click(wizard->btnvtolustur);
  EXPECT_TRUE(wizard->record.data.Failed());
  EXPECT_EQ(wizard->record.data.Detail(), L"Database 'AHBS' already exists.");
}

// A database whose database-level DDL trigger would run with the setup's rights: the login step creates
// nothing in it and says why.
TEST_F(DataPage, ADatabaseWithADdlTriggerRefusesTheLoginStep) {
  Enter();
  SetTdsScript(R"([{"match": "(?i)sys\\.triggers WHERE parent_class = 0",
                    "statements": [{"rows": {"columns": [["name", "nvarchar", 128]], "data": [["trg_grant"]]}}]},
                   {"match": ".", "statements": [{"use": "master"}, {"done": null}]}])");
  record.Mark();
  Click(wizard->btnvtolustur);
  EXPECT_TRUE(wizard->record.data.Succeeded());
  ASSERT_TRUE(wizard->record.login.Failed());
  EXPECT_EQ(wizard->record.login.FailureOf()->Cause(), "database_ddl_trigger");
  for (const auto& batch : record.Batches()) EXPECT_EQ(batch.find(L"CREATE LOGIN"), std::wstring::npos);
}

// Under SYSTEM the usual cause of a refused attach is that the account is no sysadmin on the instance: the
// box, the log and the result say so, with the account's name.
TEST_F(DataPage, ARefusedAttachNamesTheAccountThatIsNoSysadmin) {
  Enter();
  SetTdsScript(R"([{"match": "IS_SRVROLEMEMBER", "statements": [
                     {"rows": {"columns": [["is_sysadmin", "int"]], "data": [[0]]}}]},
                   {"match": "sp_attach_db", "statements": [{"use": "master"},
                     {"error": {"number": 5123, "severity": 16, "state": 1, "message": "CREATE FILE encountered operating system error 5."}}]},
                   {"match": ".", "statements": [{"use": "master"}, {"done": null}]}])");
  Click(wizard->btnvtolustur);
  ASSERT_TRUE(wizard->record.data.Failed());
  EXPECT_EQ(wizard->record.data.FailureOf()->Cause(), "not_sysadmin");
  EXPECT_NE(wizard->record.data.Detail().find(L"bu SQL Server örneğinde yönetici (sysadmin) değil"), std::wstring::npos)
      << app::WideToUtf8(wizard->record.data.Detail());
  ASSERT_FALSE(answers.boxes.empty());
  EXPECT_NE(answers.boxes[0].text.find(L"yönetici (sysadmin) değil"), std::wstring::npos);
}

// The server could not reach a file (operating system error 5 or 3, in the service's own words): the user is
// told so, with the path, never that the backup is bad; the step's cause says it for the result file.
TEST_F(DataPage, AFileTheServerCannotReachIsToldAsAccessNotAsABadBackup) {
  const std::wstring install = UseRealInstallFolder();
  const std::wstring copy = install + L"\\Data\\ahmb.bak";
  const std::string list_refused = R"({"match": "RESTORE FILELISTONLY", "statements": [{"use": "master"},
      {"error": [{"number": 3201, "severity": 16, "state": 2, "message": )" +
      JsonString(L"Cannot open backup device '" + copy + L"'. Operating system error 5(Access is denied.).") + R"(},
                 {"number": 3013, "severity": 16, "state": 1, "message": "RESTORE FILELIST is terminating abnormally."}]}]})";
  const std::string list = R"({"match": "RESTORE FILELISTONLY", "statements": [{"use": "master"},
      {"rows": {"columns": [["Type", "nvarchar", 1], ["LogicalName", "nvarchar", 128], ["PhysicalName", "nvarchar", 260]],
                "data": [["D", "ahmb", "C:\\Eski\\ahmb.mdf"], ["L", "ahmb_log", "C:\\Eski\\ahmb_log.ldf"]]}}]})";
  const std::string restore_refused = R"js({"match": "RESTORE DATABASE", "statements": [{"use": "master"},
      {"error": [{"number": 3634, "severity": 16, "state": 1, "message": "İşletim sistemi hatası 3(Belirtilen yol bulunamadı.)"},
                 {"number": 3013, "severity": 16, "state": 1, "message": "RESTORE DATABASE is terminating abnormally."}]}]})js";
  Enter();
  ChooseDataType(2);
  const std::wstring backup = ProfileFile(L"Masaüstü\\ahmb.bak");

  // The file list: an access box, no question about a doubtful backup, the file not taken.
  SetTdsScript("[" + list_refused + "]");
  answers.file_answers.push_back(backup);
  Click(wizard->btnvtdosyasec);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, L"SQL Server bu dosyaya erişemiyor: " + copy);
  EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_ICONERROR | MB_OK));
  EXPECT_EQ(Text(wizard->edvtdosyasec), L"");
  ASSERT_TRUE(wizard->record.data.Failed());
  EXPECT_EQ(wizard->record.data.FailureOf()->Cause(), "sql_file_access");
  EXPECT_NE(wizard->record.data.LogText().find(L"Operating system error 5"), std::wstring::npos);

  // The restore: the step fails with the access text for the file the batch named.
  SetTdsScript("[" + list + ", " + restore_refused + R"(, {"match": ".", "statements": [{"use": "master"}, {"done": null}]}])");
  answers.boxes.clear();
  answers.file_answers.push_back(backup);
  Click(wizard->btnvtdosyasec);
  EXPECT_TRUE(answers.boxes.empty());
  Click(wizard->btnvtolustur);
  ASSERT_FALSE(answers.boxes.empty());
  EXPECT_EQ(answers.boxes[0].text, L"Veritabanı eklenemedi\r\nHata : SQL Server bu dosyaya erişemiyor: " + copy);
  ASSERT_TRUE(wizard->record.data.Failed());
  EXPECT_EQ(wizard->record.data.FailureOf()->Cause(), "sql_file_access");
}

// A file on a share or a mapped drive: refused with the reason before anything reaches the server.
TEST_F(DataPage, AFileOnTheNetworkIsRefusedWithItsReason) {
  UseRealInstallFolder();
  Enter();
  const std::wstring shared = L"\\\\127.0.0.1\\yedekler\\ahmb.bak";
  for (int type : {1, 2}) {
    ChooseDataType(type);
    answers.boxes.clear();
    answers.file_answers.push_back(shared);
    Click(wizard->btnvtdosyasec);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, L"\"" + shared + L"\": " + rules::kRemoteDataFileText);
    EXPECT_EQ(wizard->record.data.FailureOf()->Cause(), "remote_data_file");
    EXPECT_EQ(Text(wizard->edvtdosyasec), L"");
  }
  EXPECT_TRUE(record.Batches().empty());
}

}  // namespace
