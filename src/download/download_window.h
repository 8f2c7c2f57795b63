#pragma once
// TFDosyaIndir: the small modal window that shows one download and runs the operation its opener names.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/controls.h"
#include "download/download_worker.h"
#include "platform/http_client.h"

class TFDosyaIndir {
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

  // Set by the opener.
  std::wstring IslemAdi;
  std::wstring typebit;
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
  void SetIntProgress(int value);               // "%02d %%" of FMaximum, only within 0..FMaximum
  int Maximum() const { return FMaximum; }
  void SetMaximum(int value);
  const std::function<void()>& OnCancel() const { return FOnCancel; }
  void SetOnCancel(std::function<void()> handler) { FOnCancel = std::move(handler); }

  // Resets the bar: position 0, maximum 1.
  void Execute();
  void StepIt();

  // The Java fetch: downloads the runtime package for the given width, unpacks it and starts its installer.
  // No error leaves it; failures of the download and of the safety checks are told to the user.
  void prcd_javaguncelle(const std::wstring& bits);

  // The HTTP client the worker borrows; shared so that a worker still ending after the window has gone
  // keeps it alive.
  std::shared_ptr<platform::HttpClient> http = std::make_shared<platform::HttpClient>();

  // What the fetch leaves for its opener and for tests: "" after a successful start of the installer,
  // else the reason it stopped (also when it stopped silently).
  std::wstring FetchOutcome;
  // The folder the last package was unpacked into (a new one each run, see platform::RunFolder); empty
  // before one was made.
  std::wstring UnpackFolder;
  // The most bytes a download started here may bring (0: no limit); more ends it with its reason.
  int64_t MaxBodyBytes = 0;
  // The client's message of the last download that ended in dsCanceled.
  std::wstring LastDownloadError;
  // Set by CancelDownload: the user (or the caller) stopped the download.
  bool CancelRequested = false;
  // Called once the installer and every other code file of the package have passed their checks and
  // "java.bat" is written, just before the script is started; the files are locked by then. Tests use
  // it to act as someone who tries to swap a file at the last moment.
  std::function<void(const std::wstring& installer, const std::wstring& script)> BeforeInstallerStart;

  // Set by the unattended run: the Java installer is started with its silent switches ([Download]
  // SilentArgs, "/s" by default) after its path in java.bat; the wizard starts it without arguments.
  static inline bool SilentInstaller = false;
  // Whether the installer started by the last java.bat is still running (its cmd has not ended).
  static bool InstallerRunning();

  // Whether a Java fetch runs in any download window: a second one must not start inside it.
  static bool FetchRunning() { return running_fetches_ > 0; }

  // Private in spirit; public so that tests can drive them.
  void StartDownload(const std::wstring& url, const std::wstring& file);
  void DownloadTerminated(TUptDownloadThread* worker);
  void CancelDownload();
  void WaitWithMessages(DWORD milliseconds);
  void InstallJavaPackage(const std::wstring& package_name);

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
  int FMaximum = 0;
  std::function<void()> FOnCancel;
  HBRUSH background_ = nullptr;
  app::Layout layout_;
};

// The newest download window; the worker reaches the window through it.
extern TFDosyaIndir* FDosyaIndir;
// The running worker, or none.
extern TUptDownloadThread* DownloadThread;
// The window's copy of the last download's state.
extern TDownloadState DownloadState;
// After a download that ended in dsFinished, the worker's FResult; empty otherwise.
extern std::wstring DownloadResult;
