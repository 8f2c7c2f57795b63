// The unattended run on a main machine, through the TDS test server: the data step sends what the same
// choices by hand send, a database error ends the run with its own code, and the log of the run holds the
// batches' outcome but never the login's password.
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"
#include "app/exit_codes.h"
#include "base/log.h"
#include "platform/odbc_session.h"
#include "platform/settings.h"
#include "support/tds_support.h"
#include "support/unattended_support.h"
#include "support/wizard_support.h"

namespace {

constexpr int kRunTimeoutMs = 90000;
constexpr wchar_t kTestPassword[] = L"Gizli'Pw]7";

constexpr char kSuccessfulScript[] = R"([
  {"match": "CREATE LOGIN", "statements": [{"use": "master"}, {"done": null}]},
  {"match": "sp_attach_db|RESTORE DATABASE", "statements": [{"use": "master"}, {"done": null}]}
])";

constexpr char kAnswers[] =
    "[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Eski\r\nBilesenler=Yok\r\n[Veri]\r\nTur=Yeni\r\n";

class UnattendedData : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    const std::string missing = DatabasePeersMissing();
    ASSERT_TRUE(missing.empty()) << missing;
    WriteUtf8File(folder + L"VelmoraSetup.ini",
                  "[Database]\r\nLogin=velmora\r\nPassword=" + app::WideToUtf8(kTestPassword) + "\r\n");
    platform::SetSettingsFile(folder + L"VelmoraSetup.ini");
    platform::RedirectLocalServer(TdsConnectionString());
    SetTdsScript(kSuccessfulScript);
  }
  void TearDown() override {
    app::log::Close();
    platform::RedirectLocalServer(L"");
    platform::SetSettingsFile(L"");
    WizardTest::TearDown();
  }
  // A fresh wizard, program folder and test server script for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
};

}  // namespace

TEST_F(UnattendedData, SendsTheSameBatchesAsTheSameChoicesByHand) {
  TdsRecord record;
  const std::wstring hand_log = folder + L"elle.log";
  ASSERT_TRUE(app::log::Open(hand_log));
  Click(wizard->btnileri);
  for (int i = 0; i < wizard->chkgrp.Count(); ++i)
    if (wizard->chkgrp.Checked(i)) Click(wizard->chkgrp.items[static_cast<size_t>(i)]);
  Click(wizard->btnileri);
  Click(wizard->rgkulturu.items[1]);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 4);
  Click(wizard->btnvtolustur);
  Click(wizard->btnileri);
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  app::log::Close();
  // The interactive run's log: the data step's outcome, never the password.
  const std::string hand_text = ReadBinaryFile(hand_log);
  EXPECT_EQ(hand_text.find(app::WideToUtf8(kTestPassword)), std::string::npos) << hand_text;
  EXPECT_EQ(hand_text.find("Gizli''Pw"), std::string::npos) << hand_text;
  EXPECT_NE(hand_text.find("Page 4 shown (data operations)"), std::string::npos) << hand_text;
  EXPECT_NE(hand_text.find("Datanız veri tabanına başarıyla eklendi."), std::string::npos) << hand_text;
  const auto by_hand = record.Batches();
  ASSERT_GE(by_hand.size(), 3u) << (answers.boxes.empty() ? std::string("no box") : app::WideToUtf8(answers.boxes.back().text));

  WizardTest::TearDown();
  WizardTest::SetUp();
  platform::SetSettingsFile(folder + L"VelmoraSetup.ini");
  WriteUtf8File(folder + L"VelmoraSetup.ini",
                "[Database]\r\nLogin=velmora\r\nPassword=" + app::WideToUtf8(kTestPassword) + "\r\n");
  const std::wstring log = folder + L"kurulum.log";
  ASSERT_TRUE(app::log::Open(log));
  record.Mark();
  std::wstring reason;
  EXPECT_EQ(RunUnattendedWalk(*wizard, folder, kAnswers, kRunTimeoutMs, &reason), app::exit_code::kSuccess)
      << app::WideToUtf8(reason);
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  EXPECT_EQ(record.Batches(), by_hand);
  app::log::Close();
  const std::string text = ReadBinaryFile(log);
  EXPECT_EQ(text.find(app::WideToUtf8(kTestPassword)), std::string::npos) << text;
  EXPECT_EQ(text.find("Gizli''Pw"), std::string::npos) << text;
  EXPECT_NE(text.find("Datanız veri tabanına başarıyla eklendi."), std::string::npos) << text;
  EXPECT_NE(text.find("Unattended run ended with exit code 0"), std::string::npos) << text;
}

TEST_F(UnattendedData, ADatabaseErrorEndsTheRunWithItsCode) {
  const struct {
    const char* name;
    const char* script;
    bool dead_server;
    const wchar_t* reason;  // what the run names as its reason
  } cases[] = {
      {"the attach fails", R"([
        {"match": "sp_attach_db", "statements": [{"use": "master"},
          {"error": {"number": 5120, "severity": 16, "state": 101, "message": "Unable to open the physical file."}}]},
        {"match": "CREATE LOGIN", "statements": [{"use": "master"}, {"done": null}]}
      ])", false, L"Unable to open the physical file."},
      {"the login cannot be made", R"([
        {"match": "sp_attach_db", "statements": [{"use": "master"}, {"done": null}]},
        {"match": "CREATE LOGIN", "statements": [{"use": "master"},
          {"error": {"number": 15025, "severity": 16, "state": 1, "message": "The server principal already exists."}}]}
      ])", false, L"The server principal already exists."},
      {"no server", kSuccessfulScript, true, L""},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) Restart();
    first = false;
    SetTdsScript(c.script);
    if (c.dead_server) platform::RedirectLocalServer(DeadServerConnectionString());
    std::wstring reason;
    EXPECT_EQ(RunUnattendedWalk(*wizard, folder, kAnswers, kRunTimeoutMs, &reason), app::exit_code::kDatabaseFailed);
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.find(c.reason), std::wstring::npos) << app::WideToUtf8(reason);
    EXPECT_EQ(wizard->ActivePageIndex(), 4);
  }
}

TEST_F(UnattendedData, ALeftOutLoginOrAFailedDataStepAfterAFailedComponentEndsWith22NamingEveryFailure) {
  const struct {
    const char* name;
    const char* settings;     // VelmoraSetup.ini
    const char* tool_script;  // added to the companion double's script
    const char* answers;
    const char* db_script;
    std::vector<const wchar_t*> named;  // what the run's reason names
  } cases[] = {
      {"the login left out", "[Database]\r\n", "", kAnswers, kSuccessfulScript, {L"login step: left out"}},
      {"a component failed, then the attach", "[Database]\r\nLogin=velmora\r\nPassword=x\r\n",
       "[component:Akis]\r\nanswer=sonuc=NO\r\n",
       "[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Eski\r\nBilesenler=Akis\r\n[Veri]\r\nTur=Yeni\r\n",
       R"([
        {"match": "sp_attach_db", "statements": [{"use": "master"},
          {"error": {"number": 5120, "severity": 16, "state": 101, "message": "Unable to open the physical file."}}]},
        {"match": "CREATE LOGIN", "statements": [{"use": "master"}, {"done": null}]}
      ])",
       {L"component Akis: the companion tool reported: sonuc=NO", L"data step: ", L"Unable to open the physical file."}},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) Restart();
    first = false;
    WriteUtf8File(folder + L"VelmoraSetup.ini", c.settings);
    WriteUtf8File(folder + L"tools_double.ini",
                  std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n" + c.tool_script);
    SetTdsScript(c.db_script);
    std::wstring reason;
    EXPECT_EQ(RunUnattendedWalk(*wizard, folder, c.answers, kRunTimeoutMs, &reason), app::exit_code::kDatabaseFailed)
        << app::WideToUtf8(reason);
    for (const wchar_t* part : c.named) EXPECT_NE(reason.find(part), std::wstring::npos) << app::WideToUtf8(reason);
    EXPECT_EQ(wizard->ActivePageIndex(), 4);
  }
}
