// The data page: connection to the local SQL Server instance, attach, restore and the application's login.
#include "app/app.h"
#include "wizard/setup_window.h"

void Tfrmsetup::PrepareDataPage() {
  ConnectLocalServer();
  rgdataturu.SetItemIndex(0);
  app::SetText(edvtdosyahedef, app::GetText(edloadpath) + L"\\Data");
  rgdataturuClick(nullptr);
}

void Tfrmsetup::ConnectLocalServer() {
  // Connecting comes with the database work.
}

bool Tfrmsetup::ConnectDatabase(const std::wstring&) { return false; }
long long Tfrmsetup::ExecSql(const std::wstring&, platform::SqlQuery&) { return -2; }
long long Tfrmsetup::OpenSql(const std::wstring&, platform::SqlQuery&) { return -2; }
void Tfrmsetup::ReadPrimaryFileInfo(const std::wstring&, std::wstring& name, std::wstring& version) {
  name = L"AHBS";
  version = L"(Bilinmiyor)";
}
void Tfrmsetup::SelectMdfFile() {}
void Tfrmsetup::SelectBackupFile() {}
void Tfrmsetup::rgdataturuClick(void*) {}
void Tfrmsetup::btnvtdosyasecClick(void*) {}
void Tfrmsetup::btnvtolusturClick(void*) {}
bool Tfrmsetup::AttachDatabase(const std::wstring&, const std::wstring&, const std::wstring&) { return false; }
bool Tfrmsetup::RestoreDatabase(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                                const std::wstring&, const std::wstring&) {
  return false;
}
bool Tfrmsetup::CreateLoginAndUser(const std::wstring&, const std::wstring&, const std::wstring&) { return false; }
