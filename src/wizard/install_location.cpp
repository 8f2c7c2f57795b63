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
  record.BuildQueue();
  ProposeInstallTarget();
}

void Tfrmsetup::ProposeInstallTarget() {
  std::vector<rules::DiskRow> rows;
  for (size_t i = 1; i <= 10; ++i) rows.push_back({record.report.disks[i][0], record.report.disks[i][2]});
  if (const auto drive = rules::ProposeDrive(rows, LocaleDecimalSeparator())) {
    record.install_folder = *drive + std::wstring(rules::kInstallFolderName);
    record.location.Succeed(record.install_folder);
    app::log::Write("wizard", L"Install folder proposed: " + record.install_folder);
  } else {
    // The target keeps its text; the way forward stays closed until the requirements page is seen again.
    app::log::Write("wizard", L"No drive with enough free space; no install folder proposed");
    record.location.Fail(std::wstring(rules::kNoDriveWarning));
  }
  ShowLocation(record);
}

void Tfrmsetup::btnkurulumsecClick() {
  const auto chosen = app::Answers().BrowseForFolder(hwnd_, kBrowseInstruction, kBrowseFlags);
  if (!chosen || chosen->empty()) return;
  // The folder goes into the companion tool's launcher script: a folder that cmd would not read as plain
  // text is refused here rather than when the run is already under way.
  const bool folder_goes_to_tool = record.QueueHas(rules::kMainProduct) || record.QueueHas(rules::kPatientDesk);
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
  ShowLocation(record);
  app::log::Write("wizard", L"Install folder chosen: " + *chosen);
}

void Tfrmsetup::rgkurulumturuClick() {
  record.machine_type = rgkurulumturu.ItemIndex();
  ShowRecord();
}

void Tfrmsetup::rgkulturuClick() {
  record.user_type = rgkulturu.ItemIndex();
  ShowRecord();
}

void Tfrmsetup::chkgrpClick(int item) {
  if (item < 0 || static_cast<size_t>(item) >= record.ticked.size()) return;
  record.ticked[static_cast<size_t>(item)] = chkgrp.Checked(item);
}

void Tfrmsetup::ShowLocation(const app::RunRecord& run) {
  rgkulturu.SetItemIndex(run.user_type);
  app::SetText(lblhedef, run.user_type == 1 ? L"VelmoraAHBS Klasörü" : L"Hedef Klasör");
  app::SetText(edloadpath, run.install_folder);
  // No drive with enough space: the warning, and the way forward stays closed.
  const bool no_drive = run.location.Failed() && run.location.Detail() == rules::kNoDriveWarning;
  if (no_drive != app::IsShown(lbluyari)) {
    app::SetText(lbluyari, no_drive ? std::wstring(rules::kNoDriveWarning) : L"");
    app::SetShown(lbluyari, no_drive);
    Relayout();
  }
  if (no_drive && active_page_ == 2) app::SetEnabled(btnileri, false);
}

bool Tfrmsetup::DataAtTarget() {
  // The suffixes are appended as they are: a drive root as target gives a doubled backslash, which the
  // file system reads as a single one.
  const std::wstring& target = record.install_folder;
  record.existing_data_at_target =
      platform::FileExists(target + L"\\Data\\ahmb.mdf") || platform::FileExists(target + L"\\Data\\ahbs.mdf");
  app::log::Write("wizard", record.existing_data_at_target
                                ? L"Data found at the install folder " + target + L"; a new main installation stops here"
                                : L"No data at the install folder " + target);
  return record.existing_data_at_target;
}

void Tfrmsetup::StopForExistingData() {
  SetActivePageIndex(2);
  app::ShowMessage(kExistingDataMessage);
}
