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

#include "download/download_events.h"
#include "platform/http_client.h"

enum TDownloadAction : uint8_t { daGetPage, daGetFile, daPostPage };

class TUptDownloadThread {
 public:
  // Creates the thread suspended; Resume starts it. Must be called on the user-interface thread.
  explicit TUptDownloadThread(bool create_suspended = true);
  ~TUptDownloadThread();
  TUptDownloadThread(const TUptDownloadThread&) = delete;
  TUptDownloadThread& operator=(const TUptDownloadThread&) = delete;

  // The page text of a daGetPage or daPostPage run that finished, or the reason of a dsFailed one.
  std::wstring result;
  TDownloadState state = dsNone;
  std::wstring url;
  std::wstring file;
  // daPostPage: the form's fields, one "name=value" a line.
  std::wstring form_fields;
  // The body of a daGetFile run with an empty file. With a file, the body goes straight to disk, into
  // file + ".<thread id>.part" beside it (its folder made when missing), which SaveTo then puts in place.
  std::unique_ptr<std::string> body;
  TDownloadAction action = daGetFile;
  // daGetFile: the most bytes the body may have (0: no limit). A larger one, announced or arriving, ends
  // the run at once (dsCanceled, with the reason in client_error) and its part file is deleted.
  int64_t max_bytes = 0;
  std::shared_ptr<platform::HttpClient> http;
  // The client's message when the run ended in dsCanceled (also handed over as a log line).
  std::wstring client_error;
  // Its cause key ("proxy", ...), empty when none is known.
  std::string client_cause;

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

  // After a daGetFile run that finished: puts the body under `target` (the received file renamed, or the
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
