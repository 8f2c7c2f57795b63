#pragma once
// TUptDownloadThread: the download worker, the program's only background thread. It performs one HTTP
// request with the client it is given and reports to a DownloadEvents listener (the download window);
// it knows no window and never waits for one: its status texts, log lines and received counts go into
// its outbox, which the user-interface thread empties (a hidden message window of that thread, told by
// a posted message) into the listener. Texts and log lines are all handed over, in the order they were
// said; of the counts only the newest waits (at most one), and it is handed over within 200 ms. Its end
// is reported by a message posted to the same hidden window after everything it said, whose handler
// hands the worker to the listener (or to OnTerminate when none listens).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/run_record.h"
#include "download/download_events.h"
#include "platform/http_client.h"

class TUptDownloadThread {
 public:
  // Creates the thread suspended; Resume starts it. Must be called on the user-interface thread.
  explicit TUptDownloadThread(bool create_suspended = true);
  ~TUptDownloadThread();
  TUptDownloadThread(const TUptDownloadThread&) = delete;
  TUptDownloadThread& operator=(const TUptDownloadThread&) = delete;

  // How the download ended: not run until the thread has ended; then a success (its detail the byte
  // count), or the velmora::Failure that stopped it (the network's, the server's, a file's, a limit's),
  // whose text was also handed over as the last log line. Every error of the thread ends up here.
  app::StepOutcome outcome;
  std::wstring url;
  std::wstring file;
  // The body of a run with an empty file. With a file, the body goes straight to disk, into
  // file + ".<thread id>.part" beside it (its folder made when missing), which SaveTo then puts in place.
  std::unique_ptr<std::string> body;
  // The most bytes the body may have (0: no limit). A larger one, announced or arriving, ends the run at
  // once (a kTooLarge failure) and its part file is deleted.
  int64_t max_bytes = 0;
  std::shared_ptr<platform::HttpClient> http;

  // Who started the worker, the only one it reports to; read and written on the user-interface thread
  // only. The listener clears it when it gives the worker up (a cancel, its own end), so a late status
  // text, count or log line of that worker is dropped.
  DownloadEvents* events = nullptr;

  // Called on the user-interface thread after Execute has returned, when no listener takes the worker;
  // it becomes the worker's owner and must delete it. Without a handler the worker deletes itself there.
  std::function<void(TUptDownloadThread*)> OnTerminate;

  void Resume();
  HANDLE Handle() const { return thread_; }

  // The thread body.
  void Execute();
  // Hands what waits in the outbox to the listener, in order (user-interface thread).
  void ShowQueued();

  // After a run that succeeded: puts the body under `target` (the received file renamed, or the
  // memory stream written), replacing a file of that name. Throws velmora::Failure when it cannot.
  void SaveTo(const std::wstring& target);
  // The file the body is received into ("" without a file); it is deleted with the worker unless SaveTo
  // moved it.
  const std::wstring& PartFile() const { return part_file_; }

 private:
  // What the worker has said and the listener has not been handed yet.
  struct Said {
    enum Kind { kStatus, kLogLine, kCount } kind;
    std::wstring text;    // kStatus, kLogLine
    int64_t count = 0;    // kCount: bytes received
    int64_t length = -1;  // kCount: the declared length of the whole body, -1 without one
  };
  void Say(Said said);
  // Notifications of the client and of the worker itself (worker thread; they do not wait).
  void SayStatus(const std::wstring& text);
  void SayCount(int64_t count);
  void AddLogLine(const std::wstring& line);
  // The transfer with its retries and resumes.
  // Returns the bytes of the body.
  int64_t FetchFile();
  static DWORD WINAPI ThreadMain(LPVOID parameter);

  HANDLE thread_ = nullptr;
  HWND bridge_ = nullptr;
  std::mutex outbox_lock_;
  std::deque<Said> outbox_;  // oldest first; at most one kCount
  std::atomic<bool> told_{false};  // a message to empty the outbox is on its way
  std::wstring part_file_;
  int64_t received_ = 0;
};
