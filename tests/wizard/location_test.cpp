// The install-location page: the drive proposal from the report, the folder browser and the data check.
#include <windows.h>

#include "app/app.h"
#include "app/controls.h"
#include "platform/files.h"
#include "support/wizard_support.h"

namespace {

class Location : public WizardTest {
 protected:
  using Rows = std::vector<std::pair<std::wstring, std::wstring>>;  // drive name, free space

  void SetDisks(const Rows& rows) {
    for (auto& row : wizard->record.report.disks) row = {};
    for (size_t i = 0; i < rows.size(); ++i) wizard->record.report.disks[i + 1] = {rows[i].first, L"931,5 GB", rows[i].second};
  }
  void Tick(std::initializer_list<int> items) {
    wizard->record.ticked.fill(false);
    for (int i : items) wizard->record.ticked[static_cast<size_t>(i)] = true;
    wizard->ShowRecord();
  }
  // From the requirements page to the location page, as the user does it.
  void EnterLocationPage() {
    wizard->SetActivePageIndex(1);
    app::SetEnabled(wizard->btnileri, true);
    Click(wizard->btnileri);
    ASSERT_EQ(wizard->ActivePageIndex(), 2);
  }
  // The target the page shows, which is the one the run record holds.
  std::wstring Target() const {
    const std::wstring shown = app::GetText(wizard->edloadpath);
    EXPECT_EQ(shown, wizard->record.install_folder);
    return shown;
  }
};

TEST_F(Location, ProposesADriveOrBlocksTheWayForward_Locale) {
  struct Case {
    const char* what;
    Rows rows;
    const wchar_t* target;  // nullptr: no drive qualifies
  } cases[] = {
      {"another drive with room", {{L"C", L"35,2 GB"}, {L"D", L"120,5 GB"}}, L"D:\\VelmoraAHBS"},
      {"point as separator", {{L"C", L"35.2 GB"}, {L"D", L"0.5 GB"}, {L"E", L"200.25 GB"}}, L"E:\\VelmoraAHBS"},
      {"only C", {{L"C", L"50 GB"}}, L"C:\\VelmoraAHBS"},
      {"an empty drive does not hide C", {{L"C", L"100 GB"}, {L"D", L"0 Byte"}}, L"C:\\VelmoraAHBS"},
      {"megabytes are not gigabytes", {{L"C", L"0,4 GB"}, {L"D", L"850 MB"}}, nullptr},
      {"unreadable free space", {{L"D", L"yok GB"}}, nullptr},
      {"empty report", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wizard->record.install_folder = Tfrmsetup::kFirstInstallFolder;
    wizard->ShowRecord();
    SetDisks(c.rows);
    EnterLocationPage();
    if (c.target) {
      EXPECT_EQ(Target(), c.target);
      EXPECT_FALSE(app::IsShown(wizard->lbluyari));
      EXPECT_TRUE(app::IsEnabled(wizard->btnileri));
    } else {
      EXPECT_EQ(Target(), L"D:\\VelmoraAHBS\\setup");
      EXPECT_TRUE(app::IsShown(wizard->lbluyari));
      EXPECT_EQ(app::GetText(wizard->lbluyari), L"Disklerin hiçbirinde en az 1 GB alan bulunmamaktadır!");
      EXPECT_FALSE(app::IsEnabled(wizard->btnileri));
    }
    EXPECT_TRUE(answers.boxes.empty()) << "no error box for any report";
    answers.boxes.clear();
  }
}

TEST_F(Location, BrowsedFolderBecomesTheTargetUntilTheNextProposal_Locale) {
  SetDisks({{L"C", L"35,2 GB"}, {L"D", L"120,5 GB"}});
  EnterLocationPage();

  answers.folder_answers.push_back(std::nullopt);  // cancelled
  Click(wizard->btnkurulumsec);
  EXPECT_EQ(Target(), L"D:\\VelmoraAHBS");

  answers.folder_answers.push_back(L"E:\\");
  Click(wizard->btnkurulumsec);
  EXPECT_EQ(Target(), L"E:\\") << "a drive root keeps its backslash and gets no folder name";
  ASSERT_EQ(answers.folder_flags.size(), 2u);
  EXPECT_EQ(answers.folder_flags[0], 0x241u);
  const std::wstring instruction = answers.folder_instructions[0];
  EXPECT_NE(instruction.find(L"klasör"), std::wstring::npos) << app::WideToUtf8(instruction);
  EXPECT_EQ(instruction.find(L"CAption"), std::wstring::npos);
  EXPECT_TRUE(answers.boxes.empty());

  Click(wizard->btngeri);
  Click(wizard->btnileri);
  EXPECT_EQ(Target(), L"D:\\VelmoraAHBS");
}

TEST_F(Location, RefusesAFolderTheToolCannotBeToldOnlyWhenTheToolNeedsIt_Locale) {
  // Characters no single-byte OEM code page has; the launcher script could not carry them.
  const std::wstring foreign = folder + L"\u76EE\u5F55";
  SetDisks({{L"D", L"120,5 GB"}});
  struct Case {
    std::initializer_list<int> ticked;
    bool refused;
  } cases[] = {{{0}, true}, {{7}, true}, {{1, 2, 3, 4, 5, 6}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first item " << *c.ticked.begin());
    Tick(c.ticked);
    EnterLocationPage();
    answers.boxes.clear();
    answers.folder_answers.push_back(foreign);
    Click(wizard->btnkurulumsec);
    if (c.refused) {
      EXPECT_EQ(Target(), L"D:\\VelmoraAHBS");
      ASSERT_EQ(answers.boxes.size(), 1u);
      EXPECT_EQ(answers.boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
      EXPECT_NE(answers.boxes[0].text.find(foreign), std::wstring::npos);
    } else {
      EXPECT_EQ(Target(), foreign);
      EXPECT_TRUE(answers.boxes.empty());
    }
    Click(wizard->btngeri);
  }
}

TEST_F(Location, ClicksOnTheTypesGoToTheRecordAndTheUserTypeNamesTheFolderLabel_Locale) {
  EXPECT_EQ(wizard->record.machine_type, 0);
  EXPECT_EQ(wizard->record.user_type, 0);
  Click(wizard->rgkulturu.items[1]);
  EXPECT_EQ(wizard->record.user_type, 1);
  EXPECT_EQ(app::GetText(wizard->lblhedef), L"VelmoraAHBS Klasörü");
  Click(wizard->rgkurulumturu.items[1]);
  EXPECT_EQ(wizard->record.machine_type, 1);
  EXPECT_EQ(wizard->record.user_type, 1);
  Click(wizard->rgkulturu.items[0]);
  EXPECT_EQ(wizard->record.user_type, 0);
  EXPECT_EQ(app::GetText(wizard->lblhedef), L"Hedef Klasör");
  // The page shows what the record holds.
  wizard->record.machine_type = 0;
  wizard->record.user_type = 1;
  wizard->ShowRecord();
  EXPECT_EQ(wizard->rgkurulumturu.ItemIndex(), 0);
  EXPECT_EQ(wizard->rgkulturu.ItemIndex(), 1);
  EXPECT_EQ(app::GetText(wizard->lblhedef), L"VelmoraAHBS Klasörü");
}

TEST_F(Location, ExistingDataIsFoundByEitherFileName_Locale) {
  const std::wstring target = folder + L"Hedef";
  struct Case {
    const wchar_t* file;  // under target\Data, nullptr: none
    bool found;
  } cases[] = {{L"ahmb.mdf", true}, {L"ahbs.mdf", true}, {L"ahbs.ldf", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.file ? app::WideToUtf8(c.file) : "none"));
    RemoveTree(target);
    platform::CreateDir(target);
    platform::CreateDir(target + L"\\Data");
    if (c.file) WriteUtf8File(target + L"\\Data\\" + c.file, "x");
    wizard->record.install_folder = target;
    wizard->SetActivePageIndex(3);
    answers.boxes.clear();

    const bool found = wizard->DataAtTarget();
    if (found) wizard->StopForExistingData();
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(wizard->record.existing_data_at_target, c.found);
    if (c.found) {
      EXPECT_EQ(wizard->ActivePageIndex(), 2);
      ASSERT_EQ(answers.boxes.size(), 1u);
      EXPECT_EQ(answers.boxes[0].text, L"Seçilen klasörde data mevcut kullanıcı türünü kontrol ediniz!");
      EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_OK));
    } else {
      EXPECT_EQ(wizard->ActivePageIndex(), 3);
      EXPECT_TRUE(answers.boxes.empty());
    }
  }
}

TEST_F(Location, ExistingDataKeepsAFreshMainInstallationOnTheLocationPage_Locale) {
  const std::wstring target = folder + L"Hedef";
  platform::CreateDir(target);
  platform::CreateDir(target + L"\\Data");
  WriteUtf8File(target + L"\\Data\\ahbs.mdf", "x");
  SetDisks({{L"D", L"120,5 GB"}});
  Tick({6});
  EnterLocationPage();
  answers.folder_answers.push_back(target);
  Click(wizard->btnkurulumsec);

  Click(wizard->btnileri);
  EXPECT_EQ(wizard->ActivePageIndex(), 2);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_FALSE(wizard->tmrload.Enabled()) << "the run must not start";
  EXPECT_EQ(Target(), target);
  EXPECT_FALSE(platform::FileExists(folder + L"SQL Managementistek.ini"));
}

}  // namespace
