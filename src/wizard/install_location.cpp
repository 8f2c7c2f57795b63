// The install-location page: queue first, then the target proposal; the folder browser; the data check.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "rules/install_rules.h"
#include "wizard/setup_window.h"

namespace {

// BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON: file-system folders only, no
// button for making a new one.
constexpr UINT kBrowseFlags = 0x241;
constexpr wchar_t kBrowseInstruction[] = L"VelmoraAHBS'nin kurulacağı klasörü seçiniz.";

wchar_t LocaleDecimalSeparator() {
  wchar_t text[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) > 0 && text[0]) return text[0];
  return L'.';
}

}  // namespace

void Tfrmsetup::PrepareInstallLocation() {
  BuildInstallQueue();
  ProposeInstallTarget();
}

void Tfrmsetup::ProposeInstallTarget() {
  std::vector<rules::DiskRow> rows;
  for (size_t i = 1; i <= 10; ++i) rows.push_back({disk[i][0], disk[i][2]});
  if (const auto drive = rules::ProposeDrive(rows, LocaleDecimalSeparator())) {
    record.install_folder = *drive + std::wstring(rules::kInstallFolderName);
    record.location.Succeed(record.install_folder);
    ShowChoices();
    app::log::Write("wizard", L"Install folder proposed: " + record.install_folder);
    return;
  }
  // The target keeps its text; the way forward stays closed until the requirements page is seen again.
  app::log::Write("wizard", L"No drive with enough free space; no install folder proposed");
  record.location.Fail(std::wstring(rules::kNoDriveWarning));
  app::SetText(lbluyari, std::wstring(rules::kNoDriveWarning));
  app::SetShown(lbluyari, true);
  Relayout();
  app::SetEnabled(btnileri, false);
}

void Tfrmsetup::btnkurulumsecClick() {
  const auto chosen = app::Answers().BrowseForFolder(hwnd_, kBrowseInstruction, kBrowseFlags);
  if (!chosen || chosen->empty()) return;
  // The folder goes into the companion tool's launcher script: a folder that cmd would not read as plain
  // text is refused here rather than when the run is already under way.
  const bool folder_goes_to_tool = std::any_of(loadprogram.begin() + 1, loadprogram.end(), [](const auto& name) {
    return name == rules::kMainProduct || name == rules::kPatientDesk;
  });
  if (folder_goes_to_tool) {
    try {
      platform::CheckBatchValue(*chosen, L"Seçilen klasör");
    } catch (const velmora::Failure& e) {
      record.location.Fail(e.UserText());
      throw;
    }
  }
  record.install_folder = *chosen;
  record.location.Succeed(*chosen);
  ShowChoices();
  app::log::Write("wizard", L"Install folder chosen: " + *chosen);
}

void Tfrmsetup::rgkurulumturuClick() {
  record.machine_type = rgkurulumturu.ItemIndex();
  ShowChoices();
}

void Tfrmsetup::rgkulturuClick() {
  record.user_type = rgkulturu.ItemIndex();
  ShowChoices();
}

void Tfrmsetup::ShowChoices() {
  rgkurulumturu.SetItemIndex(record.machine_type);
  rgkulturu.SetItemIndex(record.user_type);
  app::SetText(lblhedef, record.user_type == 1 ? L"VelmoraAHBS Klasörü" : L"Hedef Klasör");
  app::SetText(edloadpath, record.install_folder);
}

bool Tfrmsetup::ExistingDataFound() {
  // The suffixes are appended as they are: a drive root as target gives a doubled backslash, which the
  // file system reads as a single one.
  const std::wstring& target = record.install_folder;
  if (!platform::FileExists(target + L"\\Data\\ahmb.mdf") && !platform::FileExists(target + L"\\Data\\ahbs.mdf")) {
    app::log::Write("wizard", L"No data at the install folder " + target);
    record.existing_data_at_target = false;
    return false;
  }
  app::log::Write("wizard", L"Data found at the install folder " + target + L"; a new main installation stops here");
  record.existing_data_at_target = true;
  SetActivePageIndex(2);
  app::ShowMessage(kExistingDataMessage);
  return true;
}
