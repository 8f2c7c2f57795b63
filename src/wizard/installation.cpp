// The installation run: queue, one step per timer tick, the companion tool's request/response files.
#include "app/app.h"
#include "wizard/setup_window.h"

void Tfrmsetup::BuildInstallQueue() {
  // Filling the queue from the ticked items comes with the installation run; until then it stays empty.
  for (auto& entry : loadprogram) entry.clear();
}

void Tfrmsetup::StartInstallRun() {
  // The run itself comes with the installation work.
}

void Tfrmsetup::tmrloadTimer(void*) {}

void Tfrmsetup::RunComponentSetup(const std::wstring&, const std::wstring&, const std::wstring&) {}

void Tfrmsetup::CreateDesktopShortcut(const std::wstring&, const std::wstring&, const std::wstring&) {}
