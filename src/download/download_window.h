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

  // Controls.
  HWND spare_bar = nullptr, percent_label = nullptr, messages = nullptr, file_bar = nullptr, status_label = nullptr,
       position_label = nullptr;

  // Events.
  void FormCreate();
  void FormShow();
  void StartTimerTick();

  void ProgressBarChange(int percent);

  // Properties.
  void SetStatus(const std::wstring& value);    // Status: caption of status_label
  void SetProgress(const std::wstring& value);  // Progress: the status line; "Disconnected." empties it
  void ShowProgressLine(const std::wstring& value);  // the same without handling messages
  int IntProgress() const;                      // the position of file_bar
  void SetIntProgress(int value);               // "%02d %%" of Maximum(), only within 0..Maximum()
  int Maximum() const { return bar_maximum_; }
  void SetMaximum(int value);
  const std::function<void()>& OnCancel() const { return on_cancel_; }
  void SetOnCancel(std::function<void()> handler) { on_cancel_ = std::move(handler); }

  // Resets the bar: position 0, maximum 1.
  void ResetBar();
  void StepIt();

  // Runs the Java fetch (java_fetch::JavaFetch) for the given width and keeps its outcome in FetchOutcome.
  // No error leaves it; failures of the download and of the safety checks are told to the user.
  void FetchJava(const std::wstring& bits);
  // The fetch the window runs: its unpack folder, and the hook tests use before the installer starts.
  java_fetch::JavaFetch java{*this};

  // The HTTP client the worker borrows; shared so that a worker still ending after the window has gone
  // keeps it alive.
  std::shared_ptr<platform::HttpClient> http = std::make_shared<platform::HttpClient>();

  // What the fetch leaves for its opener and for tests: not run until a fetch has run here, then a
  // success once the installer was started, or a failure with the reason it stopped.
  app::StepOutcome FetchOutcome;
  // The most bytes a download started here may bring (0: no limit); more ends it with its reason.
  int64_t MaxBodyBytes = 0;
  // The client's message of the last download that ended in dsCanceled.
  std::wstring LastDownloadError;
  std::string LastDownloadCause;  // its cause key, empty when none is known
  // Set by CancelDownload: the user (or the caller) stopped the download.
  bool CancelRequested = false;
  // Whether a Java fetch runs in any download window: a second one must not start inside it.
  static bool FetchRunning() { return running_fetches_ > 0; }

  // Private in spirit; public so that tests can drive them.
  void StartDownload(const std::wstring& url, const std::wstring& file);
  void CancelDownload();
  void WaitWithMessages(DWORD milliseconds);

  // What the worker tells (DownloadEvents), on the user-interface thread. OnEnded takes the worker's
  // end: only the current worker's counts, its state is kept and its file put in place.
  void OnStatus(const std::wstring& text) override;
  void OnLogLine(const std::wstring& line) override;
  void OnCount(int64_t received, int64_t length) override;
  void OnEnded(TUptDownloadThread* worker) override;

  // What the Java fetch asks of the window (java_fetch::FetchWindow).
  DownloadEnd DownloadAndWait(const std::wstring& url, const std::wstring& file, int64_t max_bytes) override;
  void ShowLine(const std::wstring& text) override;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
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
  int bar_maximum_ = 0;
  std::function<void()> on_cancel_;
  HBRUSH background_ = nullptr;
  app::Layout layout_;
};

// The newest download window.
extern TFDosyaIndir* FDosyaIndir;
// The running worker, or none.
extern TUptDownloadThread* DownloadThread;
// The window's copy of the last download's state.
extern TDownloadState DownloadState;
// After a download that ended in dsFinished, the worker's result; empty otherwise.
extern std::wstring DownloadResult;

// "Yükleniyor: <total> >> <received> Kb": both numbers with thousands separators and two decimals by
// the regional settings of the given locale (the user's by default).
std::wstring LoadingText(double total_kb, double received_kb, const wchar_t* locale = LOCALE_NAME_USER_DEFAULT);
