// The product's download path, timed in-process: the download window (shown, as during the Java fetch)
// starts its worker (TUptDownloadThread on the window's WinHTTP client) and the user-interface thread
// waits with messages, as the fetch does, until the worker has ended and the window has written the file.
//   download_bench URL FILE
// Prints "elapsed_ms bytes peak_working_set working_set_before" and exits 0 when the download finished.
#include "measure.h"
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>

#include <cstdio>

#include "app/app.h"
#include "download/download_window.h"
#include "platform/files.h"

namespace {


}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: download_bench URL FILE\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  TFDosyaIndir window;
  window.Create(nullptr);
  FDosyaIndir = &window;
  ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
  app::ProcessMessages();
  platform::DeleteFileIfExists(argv[2]);

  // The program loads WinHTTP when it first calls it; the minimal downloader has called it before its
  // measure starts, so WinHTTP is in both processes before the download is measured.
  LoadLibraryW(L"winhttp.dll");
  const SIZE_T before = Memory().WorkingSetSize;
  const double started = Now();
  window.StartDownload(argv[1], argv[2]);
  const double deadline = started + 300000;
  while (!window.DownloadOutcome().Ran() && Now() < deadline) window.WaitWithMessages(100);
  const double elapsed = Now() - started;
  if (!window.DownloadOutcome().Succeeded()) {
    fprintf(stderr, "download_bench: the download did not finish: %ls\n", window.DownloadOutcome().Text().c_str());
    return 1;
  }
  const SIZE_T peak = Memory().PeakWorkingSetSize;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(argv[2], GetFileExInfoStandard, &data)) {
    fprintf(stderr, "download_bench: the downloaded file is missing\n");
    return 1;
  }
  const unsigned long long bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  printf("%.1f %llu %llu %llu\n", elapsed, bytes, static_cast<unsigned long long>(peak),
         static_cast<unsigned long long>(before));
  return 0;
}
