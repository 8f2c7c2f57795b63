#pragma once
// TUptDownloadThread: the download worker, the program's only background thread. It performs one HTTP
// request with the download window's client and reports to the window; it never touches a control
// itself and never waits for the window: its status texts, log lines and received counts go into its
// outbox, which the user-interface thread empties (a hidden message window of that thread, told by a
// posted message). Texts and log lines are all shown, in the order they were said; of the counts only
// the newest waits (at most one), and the window shows it within 200 ms. Its end is reported by a
// message posted to the same window after everything it said, whose handler calls OnTerminate there.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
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
  // Hands FStatusText to the download window, which shows it while it is visible (worker thread; it
  // does not wait for the window).
  void UpdateStatus();
  // Shows what waits in the outbox, in order: texts on the status line, log lines in the window's log,
  // the newest count on the bar and the status line (user-interface thread).
  void ShowQueued();

  // After a daGetFile run that finished: puts the body under `file` (the received file renamed, or the
  // memory stream written), replacing a file of that name. Throws velmora::Failure when it cannot.
  void SaveTo(const std::wstring& file);
  // The file the body is received into ("" without FFile); it is deleted with the worker unless SaveTo
  // moved it.
  const std::wstring& PartFile() const { return part_file_; }

 private:
  // What the worker has said and the window has not shown yet.
  struct Said {
    enum Kind { kStatus, kLogLine, kCount } kind;
    std::wstring text;    // kStatus, kLogLine
    int64_t count = 0;    // kCount: bytes received
    int64_t length = -1;  // kCount: the declared length of the whole body, -1 without one
  };
  void Say(Said said);
  void ShowCount(int64_t count, int64_t length);
  void AddLogLine(const std::wstring& line);
  // daGetFile: the transfer with its retries and resumes.
  void FetchFile();
  static DWORD WINAPI ThreadMain(LPVOID parameter);

  HANDLE thread_ = nullptr;
  HWND bridge_ = nullptr;
  std::mutex outbox_lock_;
  std::deque<Said> outbox_;  // oldest first; at most one kCount
  std::atomic<bool> told_{false};  // a message to empty the outbox is on its way
  std::wstring part_file_;
};

// "Yükleniyor: <total> >> <received> Kb": both numbers with thousands separators and two decimals by
// the regional settings of the given locale (the user's by default).
std::wstring LoadingText(double total_kb, double received_kb, const wchar_t* locale = LOCALE_NAME_USER_DEFAULT);
