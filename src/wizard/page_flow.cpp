// Start-up reset and the movement between the six pages.
#include "app/app.h"
#include "app/state_keeper.h"
#include "base/log.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "rules/run_state.h"
#include "wizard/setup_window.h"

bool Tfrmsetup::JavaFolderExists() {
  // Only drive C counts: the runtime's installer always puts Java under one of these two folders.
  return platform::DirectoryExists(L"C:\\Program Files\\Java") ||
         platform::DirectoryExists(L"C:\\Program Files (x86)\\Java");
}

void Tfrmsetup::FormShow() {
  record.machine_type = 0;
  record.user_type = 0;
  record.install_folder = kFirstInstallFolder;
  const std::wstring& folder_warning_text = platform::ProgramFolderWarning();
  app::SetText(folder_warning, folder_warning_text);
  app::SetShown(folder_warning, !folder_warning_text.empty());
  ShowRecord();
  SetActivePageIndex(0);
  app::SetShown(btngeri, false);
}

void Tfrmsetup::btncikisClick() { Close(); }

bool Tfrmsetup::WaitOutEarlierRun() {
  if (!WaitingForEarlierRun()) return false;
  const bool was_enabled = IsWindowEnabled(hwnd_) != FALSE;
  if (was_enabled) EnableWindow(hwnd_, FALSE);
  while (!app::Terminated() && WaitingForEarlierRun()) {
    // A look a second: each one logs as the install run's wait does, and ends at its limit.
    const ULONGLONG until = GetTickCount64() + 1000;
    for (ULONGLONG now = GetTickCount64(); now < until && !app::Terminated(); now = GetTickCount64()) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
      app::ProcessMessages();
    }
  }
  if (was_enabled) EnableWindow(hwnd_, TRUE);
  return true;
}

void Tfrmsetup::btnileriClick() {
  // A press that reaches the wizard while a Java fetch runs must not start a second one inside it.
  if (TFDosyaIndir::FetchRunning()) return;
  // A killed run's Java installer may still be at work: a second one is not started beside it, and the
  // Java folder its end brings makes the fetch needless.
  if (!JavaFolderExists() && WaitOutEarlierRun() && JavaFolderExists())
    app::log::Write("wizard", L"The earlier run's installers have ended and Java's folder is there now");
  if (!JavaFolderExists()) {
    app::log::Write("wizard", L"No Java folder; the Java download opens");
    app::ShowMessage(L"Bilgisayarda java bulunamadı, Java kurulumu yapılacaktır.");
    // A new window for every attempt; earlier ones stay hidden until the program ends.
    record.java.Reset();
    try {
      auto* window = new TFDosyaIndir();
      FDosyaIndir = window;
      window->Create(hwnd_);
      window->PackageBits = GetWindowsBitness();
      window->IslemAdi = L"javaindir";
      window->StartDelay = DownloadStartDelay;
      window->ShowModal();
      if (window->FetchOutcome.Ran())
        record.java = window->FetchOutcome;
      else
        record.java.Fail(L"the Java fetch did not run");
      app::RunStateKeeper().Save(record, L"the Java step");
    } catch (...) {
      record.java.Fail(app::CurrentFailure());
      throw;
    }
    return;
  }

  SetActivePageIndex(ActivePageIndex() + 1);
  app::SetShown(btngeri, ActivePageIndex() > 0);

  // Each step reads the page again: a step that moves the page hands the press on to the next step.
  if (ActivePageIndex() == 1) {
    InspectMachine();
    app::SetEnabled(btnileri, true);
  }
  if (ActivePageIndex() == 2) PrepareInstallLocation();
  if (ActivePageIndex() == 3) {
    // Data at the target stops a new main installation, unless an earlier run of this setup put it there.
    const rules::RunState& earlier = app::RunStateKeeper().Earlier();
    if (record.machine_type == 0 && record.user_type == 0 && DataAtTarget() &&
        !rules::DataIsOurOwn(earlier, record.install_folder, earlier.database_name)) {
      StopForExistingData();
      return;
    }
    if (record.components.empty()) {
      // Nothing to install: the shortcut still comes when an earlier run installed the product.
      DesktopShortcutStep();
      SetActivePageIndex(ActivePageIndex() + 1);
    } else {
      StartInstallRun();
      return;
    }
  }
  if (ActivePageIndex() == 4) {
    if (record.machine_type == 1) {
      SetActivePageIndex(ActivePageIndex() + 1);
      app::SetEnabled(btnileri, false);
      return;
    }
    PrepareDataPage();
  }
  if (ActivePageIndex() == 5) app::SetEnabled(btnileri, false);
}

void Tfrmsetup::btngeriClick() {
  SetActivePageIndex(ActivePageIndex() - 1);
  app::SetShown(btngeri, ActivePageIndex() > 0);
  if (ActivePageIndex() == 1) app::SetEnabled(btnileri, true);
}
