#pragma once
// What the download worker tells whoever started it. The worker never touches a window: it hands its
// texts, log lines and counts over on the user-interface thread, in the order it said them, through this
// interface, and at its end hands itself over.
#include <cstdint>
#include <string>

class TUptDownloadThread;

class DownloadEvents {
 public:
  // A status text of the worker or its client ("Yeniden deneniyor (1/3)...", "Connected.").
  virtual void OnStatus(const std::wstring& text) = 0;
  // A line for the window's log (the failure's text when the download fails).
  virtual void OnLogLine(const std::wstring& line) = 0;
  // The newest count of body bytes received; length is the declared length of the whole body, -1
  // without one.
  virtual void OnCount(int64_t received, int64_t length) = 0;
  // The worker's thread has ended and everything it said has been handed over; its outcome is final.
  // The listener now owns the worker and must delete it.
  virtual void OnEnded(TUptDownloadThread* worker) = 0;

 protected:
  ~DownloadEvents() = default;
};
