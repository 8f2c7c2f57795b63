// The install-location page: queue first, then the target proposal; the folder browser; the data check.
#include "app/app.h"
#include "wizard/setup_window.h"

void Tfrmsetup::PrepareInstallLocation() {
  BuildInstallQueue();
  ProposeInstallTarget();
}

void Tfrmsetup::ProposeInstallTarget() {
  // The proposal from the report's disk rows comes with the install-location work.
}

void Tfrmsetup::btnkurulumsecClick(void*) {}

void Tfrmsetup::rgkulturuClick(void*) {
  app::SetText(lblhedef, rgkulturu.ItemIndex() == 1 ? L"VelmoraAHBS Klasörü" : L"Hedef Klasör");
}

bool Tfrmsetup::ExistingDataFound() {
  // The look for data files under the target comes with the install-location work.
  return false;
}
