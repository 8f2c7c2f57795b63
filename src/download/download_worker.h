#pragma once
// TUptDownloadThread: the download worker, the program's only background thread. It performs one HTTP
// request with the download window's client and reports to the window; it never touches a control
// itself: every status push and log line runs on the user-interface thread through a synchronous
// hand-over (SendMessage to a hidden message window of that thread); the received count is posted to
// that window (at most one message queued, showing the newest count), and every synchronous hand-over
// shows a queued count first, so texts keep their order. Its end is reported by a message posted to the
// same window, whose handler calls OnTerminate there.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/http_client.h"

class TFDosyaIndir;

enum TDownloadState : uint8_t { dsNone, dsBusy, dsFinished, dsFailed, dsCanceled };
enum TDownloadAction : uint8_t { daGetPage, daGetFile, daPostPage };
enum TWorkMode : uint8_t { wmRead, wmWrite };

class TUptDownloadThread {
 public:
  // Creates the thread suspended; Resume starts it. Must be called on the user-interface thread.
  explicit TUptDownloadThread(bool create_suspended = true);
  ~TUptDownloadThread();
  TUptDownloadThread(const TUptDownloadThread&) = delete;
  TUptDownloadThread& operator=(const TUptDownloadThread&) = delete;

  std::wstring FStatusText;
  std::wstring FResult;
  TDownloadState FState = dsNone;
  std::wstring FURL;
  std::wstring FFile;
  std::wstring FParams;
  // The body of a daGetFile run with an empty FFile. With a file, the body goes straight to disk, into
  // FFile + ".<thread id>.part" beside it (its folder made when missing), which SaveTo then puts in place.
  std::unique_ptr<std::string> FStream;
  TDownloadAction FToDo = daGetFile;
  // daGetFile: the most bytes the body may have (0: no limit). A larger one, announced or arriving, ends
  // the run at once (dsCanceled, with the reason in FClientError) and its part file is deleted.
  int64_t FMaxBytes = 0;
  std::shared_ptr<platform::HttpClient> FHTTP;
  // The client's message when the run ended in dsCanceled (also written to the window's log).
  std::wstring FClientError;

  // The window that started the worker, the only one it reports to; read and written on the
  // user-interface thread only. The window clears it when it gives the worker up (a cancel, its own
  // end), so a late status text, count or log line of that worker is dropped.
  TFDosyaIndir* FOwner = nullptr;

  // Called on the user-interface thread after Execute has returned; it becomes the worker's owner and
  // must delete it. Without a handler the worker deletes itself there.
  std::function<void(TUptDownloadThread*)> OnTerminate;

  void Resume();
  HANDLE Handle() const { return thread_; }

  // The thread body.
  void Execute();
  // Notifications of the client (worker thread).
  void HTTPStatus(const std::wstring& text);
  void HTTPWork(TWorkMode mode, int64_t count);
  // Shows FStatusText in the download window while it is visible (user-interface thread).
  void UpdateStatus();
  // Shows the newest received count on the bar and the status line, when one is waiting (user-interface
  // thread).
  void ShowProgress();

  // Runs fn on the user-interface thread and waits until it has run.
  void Synchronize(const std::function<void()>& fn);

  // After a daGetFile run that finished: puts the body under `file` (the received file renamed, or the
  // memory stream written), replacing a file of that name. Throws app::Error when it cannot.
  void SaveTo(const std::wstring& file);
  // The file the body is received into ("" without FFile); it is deleted with the worker unless SaveTo
  // moved it.
  const std::wstring& PartFile() const { return part_file_; }

 private:
  void AddLogLine(const std::wstring& line);
  // daGetFile: the transfer with its retries and resumes.
  void FetchFile();
  static DWORD WINAPI ThreadMain(LPVOID parameter);

  HANDLE thread_ = nullptr;
  HWND bridge_ = nullptr;
  std::atomic<int64_t> progress_count_{0};
  std::atomic<bool> progress_waiting_{false};  // a count not shown yet
  std::atomic<bool> progress_queued_{false};   // a kShowProgress message is in the queue
  unsigned long long last_progress_post_ = 0;  // tick of the last post; the worker thread's own
  std::wstring part_file_;
};

// "Yükleniyor: <total> >> <received> Kb": both numbers with thousands separators and two decimals by
// the regional settings of the given locale (the user's by default).
std::wstring LoadingText(double total_kb, double received_kb, const wchar_t* locale = LOCALE_NAME_USER_DEFAULT);
