#pragma once
// TFDosyaIndir: the small modal window that shows one download and runs the operation its opener names
// (the Java fetch). It listens to its download worker and serves the Java fetch it runs.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/controls.h"
#include "download/download_events.h"
#include "download/download_worker.h"
#include "download/java_fetch.h"
#include "platform/http_client.h"

class TFDosyaIndir final : public DownloadEvents, public java_fetch::FetchWindow {
 public:
  static constexpr UINT kStartTimerId = 1;

  TFDosyaIndir();
  ~TFDosyaIndir();
  TFDosyaIndir(const TFDosyaIndir&) = delete;
  TFDosyaIndir& operator=(const TFDosyaIndir&) = delete;

  void Create(HWND owner);  // creates the window hidden (FormCreate runs here)
  void ShowModal();         // shows it and returns when it has closed
  void Close();             // hides the window; a modal show then returns
  HWND Handle() const { return hwnd_; }
  bool Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
  bool ShownOnce() const { return shown_once_; }

  // Set by the opener: the operation to run ("javaindir": the Java fetch), and the width of the Java
  // package it fetches ("64", else the 32-bit one).
  std::wstring IslemAdi;
  std::wstring PackageBits;
  std::chrono::milliseconds StartDelay{std::chrono::seconds(2)};  // from the show to the operation

  // Controls. The log (messages) is never shown: it keeps the lines of the fetch for tests and a look in
  // a debugger.
  HWND percent_label = nullptr, messages = nullptr, file_bar = nullptr, status_label = nullptr,
       position_label = nullptr;

  // Events.
  void FormCreate();
  void FormShow();
  void StartTimerTick();

  // Runs the Java fetch (java_fetch::JavaFetch) for the given width and keeps its outcome in FetchOutcome.
  // This window owns the Java step: a failure is logged once with its log text and shown once in a box,
  // unless it is a cancel (the user's, or the program's end). No error leaves it.
  void FetchJava(const std::wstring& bits);
  // The fetch the window runs: its unpack folder, and the hook tests use before the installer starts.
  java_fetch::JavaFetch java{*this};

  // The HTTP client the worker borrows; shared so that a worker still ending after the window has gone
  // keeps it alive.
  std::shared_ptr<platform::HttpClient> http = std::make_shared<platform::HttpClient>();

  // What the fetch leaves for its opener and for tests: not run until a fetch has run here, then a
  // success once the installer was started, or the velmora::Failure that stopped it.
  app::StepOutcome FetchOutcome;
  // Whether a Java fetch runs in any download window: a second one must not start inside it.
  static bool FetchRunning() { return running_fetches_ > 0; }

  // The outcome of the last download started here: not run while it runs; a success once its file is
  // in place; else the worker's failure, the failure to put the file in place, or a kCanceled failure
  // when CancelDownload gave the download up.
  const app::StepOutcome& DownloadOutcome() const { return download_outcome_; }
  // Whether this window's worker is still to report its end (a given-up worker is not).
  bool DownloadRunning() const { return worker_ != nullptr; }

  // Private in spirit; public so that tests can drive them. StartDownload throws velmora::Failure when
  // the worker cannot be made; max_bytes is the most the body may bring (0: no limit).
  void StartDownload(const std::wstring& url, const std::wstring& file, int64_t max_bytes = 0);
  // Gives the running download up at once: its outcome becomes a kCanceled failure, the connection is
  // closed, and whatever the worker still says or fetches reaches no window. Never waits for the worker.
  void CancelDownload();
  // Handles messages for the given time; returns earlier when a running download ends or the program
  // terminates.
  void WaitWithMessages(DWORD milliseconds);

  // What the worker tells (DownloadEvents), on the user-interface thread. OnEnded takes the end of this
  // window's worker: its outcome becomes the download's, and a finished file is put in place.
  void OnStatus(const std::wstring& text) override;
  void OnLogLine(const std::wstring& line) override;
  void OnCount(int64_t received, int64_t length) override;
  void OnEnded(TUptDownloadThread* worker) override;

  // What the Java fetch asks of the window (java_fetch::FetchWindow).
  app::StepOutcome DownloadAndWait(const std::wstring& url, const std::wstring& file, int64_t max_bytes) override;
  void ShowLine(const std::wstring& text) override;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  // The status line; "Disconnected." empties it.
  void ShowProgressLine(const std::wstring& value);
  void ApplyDpi(UINT dpi);

  static inline int running_fetches_ = 0;

  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  // This window's running worker; none once it has ended or been given up by a cancel.
  TUptDownloadThread* worker_ = nullptr;
  bool fetch_running_ = false;
  bool modal_done_ = true;
  bool shown_once_ = false;
  bool start_timer_enabled_ = false;
  app::StepOutcome download_outcome_;
  HBRUSH background_ = nullptr;
  app::Layout layout_;
};

// The newest download window (set by its opener).
extern TFDosyaIndir* FDosyaIndir;
// The worker of the newest download started in any window, until that worker is deleted (also when a
// cancel gave it up and it ends later); none otherwise. Tests wait on it for a given-up worker's end.
extern TUptDownloadThread* DownloadThread;

// "Yükleniyor: <total> >> <received> Kb": both numbers with thousands separators and two decimals by
// the regional settings of the given locale (the user's by default).
std::wstring LoadingText(double total_kb, double received_kb, const wchar_t* locale = LOCALE_NAME_USER_DEFAULT);
