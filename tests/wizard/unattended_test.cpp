// The unattended run over the real wizard, in-process, with the companion-tool double: it walks the same
// pages and starts the same commands as a person making the same choices, and each way of ending has
// its own exit code.
#include <windows.h>

#include "app/app.h"
#include "app/exit_codes.h"
#include "base/log.h"
#include "platform/files.h"
#include "support/unattended_support.h"
#include "support/wizard_support.h"
#include "wizard/unattended.h"

namespace {

constexpr int kRunTimeoutMs = 90000;

class Unattended : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // Long enough for an answering tool to start and answer on a loaded machine.
    wizard->InstallWaitLimit = std::chrono::seconds(10);
  }
  void TearDown() override {
    SetJavaFolders(true, false);
    WizardTest::TearDown();
  }
  void Script(const std::string& extra) {
    WriteUtf8File(folder + L"tools_double.ini", std::string(kQuickReportScript) + "[default]\r\ndelay_ms=50\r\n" + extra);
  }
  // A fresh wizard and program folder for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }
};

}  // namespace

TEST_F(Unattended, WalksThePagesAndStartsWhatAPersonWouldStart) {
  // By hand: backup machine, Velmora and Akis ticked, the proposed folder, an existing user.
  Script("");
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 1);
  Click(wizard->rgkurulumturu.items[1]);
  for (int i = 0; i < wizard->chkgrp.Count(); ++i)
    if (wizard->chkgrp.Checked(i) != (i == 0 || i == 5)) Click(wizard->chkgrp.items[static_cast<size_t>(i)]);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 2);
  Click(wizard->rgkulturu.items[1]);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 3);
  ASSERT_TRUE(PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, kRunTimeoutMs));
  Click(wizard->btnileri);
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  const std::wstring by_hand = ToolStarts(folder);
  const std::wstring memo_by_hand = app::GetText(wizard->edprogramloadlist);

  Restart();
  Script("");
  const int code = RunUnattendedWalk(*wizard, folder,
                                     "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\n"
                                     "Bilesenler=Velmora, Akis\r\nKurulumKlasoru=Önerilen\r\n",
                                     kRunTimeoutMs);
  EXPECT_EQ(code, app::exit_code::kSuccess);
  EXPECT_EQ(wizard->ActivePageIndex(), 5);
  EXPECT_EQ(ToolStarts(folder), by_hand);
  EXPECT_EQ(app::GetText(wizard->edprogramloadlist), memo_by_hand);
  EXPECT_NE(by_hand.find(L"Velmora"), std::wstring::npos);
  EXPECT_NE(by_hand.find(L"Akis"), std::wstring::npos);
}

TEST_F(Unattended, EachWayOfEndingHasItsCode) {
  const struct {
    const char* name;
    std::string tool_script;
    std::string answers;
    bool java;
    bool data_at_target;
    int code;
    int last_page;
    int tool_starts;  // the report's start included
  } cases[] = {
      // As evaluated: what the report lacks, and the product.
      {"components as evaluated", "", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\n", true, false,
       app::exit_code::kSuccess, 5, 4},
      {"a component reports failure and the run goes on",
       "[component:Akis]\r\nanswer=sonuc=NO\r\n",
       "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nBilesenler=Akis,SQL Management\r\n", true, false,
       app::exit_code::kComponentFailed, 5, 3},
      {"a component stays silent past its limit and is given up",
       "[component:Akis]\r\nnever=1\r\n",
       "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Eski\r\nBilesenler=Akis,SQL Management\r\n", true, false,
       app::exit_code::kComponentFailed, 5, 3},
      {"existing data at the target of a new main installation", "",
       "[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nBilesenler=Velmora\r\nKurulumKlasoru=C:\\velmora-tests\\"
       "Unattended.EachWayOfEndingHasItsCode\\Hedef\r\n",
       true, true, app::exit_code::kExistingData, 2, 1},
      {"no Java and no leave to download it", "", "[Kurulum]\r\nKurulumTuru=Yedek\r\nKullaniciTuru=Yeni\r\n", false,
       false, app::exit_code::kJavaFailed, 0, 0},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) Restart();
    first = false;
    Script(c.tool_script);
    SetJavaFolders(c.java, false);
    if (c.data_at_target) {
      CreateDirectoryW((folder + L"Hedef").c_str(), nullptr);
      CreateDirectoryW((folder + L"Hedef\\Data").c_str(), nullptr);
      WriteUtf8File(folder + L"Hedef\\Data\\ahmb.mdf", "data");
    }
    std::wstring reason;
    EXPECT_EQ(RunUnattendedWalk(*wizard, folder, "\r\n" + c.answers, kRunTimeoutMs, &reason), c.code)
        << app::WideToUtf8(reason);
    EXPECT_EQ(wizard->ActivePageIndex(), c.last_page);
    const std::wstring starts = ToolStarts(folder);
    int lines = 0;
    for (wchar_t ch : starts) lines += ch == L'\n';
    EXPECT_EQ(lines, c.tool_starts) << app::WideToUtf8(starts);
  }
}

TEST_F(Unattended, AnAnswerFileTheMachineCannotCarryIsRefused) {
  WriteUtf8File(folder + L"yok.mdf.txt", "");
  const struct {
    const char* text;
    const wchar_t* reason;
  } cases[] = {
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nParola=x\r\n", L"Parola"},
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\n[Veri]\r\nTur=Dosya\r\nDosya=C:\\yok\\ahbs.mdf\r\n",
       L"C:\\yok\\ahbs.mdf"},
      // Cyrillic letters are in no Turkish or Western OEM code page.
      {"[Kurulum]\r\nKurulumTuru=Ana\r\nKullaniciTuru=Yeni\r\nKurulumKlasoru=D:\\\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5\r\n",
       L"KurulumKlasoru"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteUtf8File(folder + L"cevap.ini", std::string("\xEF\xBB\xBF") + c.text);
    const auto reading = unattended::ReadAnswerFile(folder + L"cevap.ini");
    EXPECT_FALSE(reading.answers);
    EXPECT_NE(reading.error.find(c.reason), std::wstring::npos) << app::WideToUtf8(reading.error);
  }
  const auto missing = unattended::ReadAnswerFile(folder + L"yok.ini");
  EXPECT_FALSE(missing.answers);
  EXPECT_NE(missing.error.find(L"yok.ini"), std::wstring::npos);
}

TEST_F(Unattended, AnInteractiveRunLeavesTheKeyLinesInTheLog) {
  const std::wstring log = folder + L"kurulum.log";
  ASSERT_TRUE(app::log::Open(log));
  Script("[component:Akis]\r\nanswer=sonuc=NO|hata=Lisans yok\r\n");
  answers.box_answers = {IDYES};
  Click(wizard->btnileri);
  for (int i = 0; i < wizard->chkgrp.Count(); ++i)
    if (wizard->chkgrp.Checked(i) != (i == 5 || i == 6)) Click(wizard->chkgrp.items[static_cast<size_t>(i)]);
  Click(wizard->rgkurulumturu.items[1]);
  Click(wizard->btnileri);
  Click(wizard->btnileri);
  ASSERT_TRUE(PumpUntil([&] { return app::IsEnabled(wizard->btnileri); }, kRunTimeoutMs));
  Click(wizard->btnileri);
  app::log::Close();
  const std::string text = ReadBinaryFile(log);
  for (const char* line : {"wizard     Page 1 shown (system requirements)", "inspection Starting the companion tool",
                           "inspection Report values: RAM=8 GB; CPU=Intel Core i5",
                           "DISK2=D total 931,5 GB free 120,5 GB", "Net Framework 4.5: not ticked, report gives \"4.8\"",
                           "Akis: not ticked, report gives \"Var\"", "Install folder proposed: D:\\VelmoraAHBS",
                           "install    Akis: starting the companion tool: ", "Akis: answer after ",
                           "sonuc=NO", "Message box [Uyarı]: sonuc=NO", "Message box answered: Evet", "Akis: failed",
                           "SQL Management: installed", "Page 5 shown (finished)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(UnattendedExample, TheExampleBesideTheExeIsAccepted) {
  const auto reading = unattended::ReadAnswerFile(app::ExeFolder() + L"cevap_ornek.ini");
  ASSERT_TRUE(reading.answers) << app::WideToUtf8(reading.error);
  EXPECT_EQ(reading.answers->machine_type, 0);
  EXPECT_EQ(reading.answers->components, (std::vector<int>{0, 3}));
  EXPECT_TRUE(reading.answers->java_download);
}
