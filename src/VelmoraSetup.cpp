// Program entry: the wizard window, one hidden download window, the message loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/app.h"
#include "download/download_window.h"
#include "wizard/setup_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  int exit_code = 0;
  try {
    // The wizard comes first and so is the main window.
    static Tfrmsetup wizard;
    wizard.Create();
    app::SetMainWindow(wizard.Handle());
    // One download window made at start; it stays hidden, every Java fetch gets a new one.
    static TFDosyaIndir first_download_window;
    first_download_window.Create(wizard.Handle());
    FDosyaIndir = &first_download_window;

    wizard.Show();
    app::Run();
  } catch (...) {
    app::ShowCurrentException();
    exit_code = 1;
  }
  // Windows, files and started processes stay as they are; the process simply ends.
  ExitProcess(static_cast<UINT>(exit_code));
}
