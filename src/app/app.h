#pragma once
// The application layer every window uses: title, message boxes, the error box at the
// edge of every event handler, message pumping, modal windows. It builds on the foundation in base/
// (text conversions, the program folder, the log, the helpers around rules/failure.h's failure type).
#include <windows.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "base/program_folder.h"
#include "base/text.h"

namespace app {

// The exe's file name cut at its first ".", every character after the first in lower case.
std::wstring Title();
std::wstring TitleFromExeName(const std::wstring& file_name);

// What a box asks, as the code that puts it knows it. An answerer that cannot read (the unattended run)
// answers by this, never by the box's text or buttons.
enum class Question {
  kNone,                // a message: OK, or the first button
  kGoOnAfterFailure,    // a component reported failure: go on with the next one?
  kKeepWaiting,         // a component has not answered within its limit: keep waiting?
  kTakeDoubtfulBackup,  // the chosen file does not read as a backup: take it anyway?
};

// What the user answers in modal dialogs. Tests put a scripted answerer in place of the real dialogs.
class UserAnswers {
 public:
  virtual ~UserAnswers() = default;
  virtual int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) = 0;
  // A box that puts a question of a known kind; a person answers it as any box.
  virtual int Ask(Question question, HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    (void)question;
    return MessageBox(owner, text, caption, flags);
  }
  // The shell's folder browser; nullopt when cancelled.
  virtual std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& instruction, UINT flags) = 0;
  // The open-file dialog with a filter in "Name (*.x)|*.x" form; nullopt when cancelled.
  virtual std::optional<std::wstring> OpenFile(HWND owner, const std::wstring& filter) = 0;
};
void SetUserAnswers(UserAnswers* answers);  // nullptr: the real dialogs
UserAnswers& Answers();

// Message boxes of the program; the owner is the active window of this thread.
int MessageBox(const std::wstring& text, const std::wstring& caption, UINT flags);
// A box that asks a question of a known kind (MB_YESNO): IDYES or IDNO.
int Ask(Question question, const std::wstring& text, const std::wstring& caption, UINT flags);
void ShowMessage(const std::wstring& text);  // text, OK, no icon, the application title as caption
void ShowErrorBox(const std::wstring& text);  // text, OK, stop icon, the application title as caption

// The default error handling: shows the exception in flight in the error box, with a full stop added
// when the message does not end in one. Call only inside a catch block.
void ShowCurrentException();

// Runs an event handler; an exception that leaves it is shown in the error box and the program goes on.
template <class F>
void Guard(F&& handler) {
  try {
    handler();
  } catch (...) {
    ShowCurrentException();
  }
}

// Sets a flag for the life of the object: "this is under way" while a handler runs nested loops.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

// Handles every pending message of this thread. A WM_QUIT met here ends the application's loops.
void ProcessMessages();
bool Terminated();
void Terminate();  // posts the quit message and marks the application as terminating
// The main loop: runs until the application terminates; returns the exit code.
int Run();

// The button that Enter presses in the window root (when it is enabled and the focus is not on another
// button, which Enter presses itself). Esc is left alone: it closes nothing.
void SetDefaultButton(HWND root, HWND button);

// The keyboard of the program's windows: Enter for the default button, then Tab, arrows and access keys.
// True when the message has been handled.
bool HandleDialogKeys(MSG& msg);

// Runs a nested loop until *done is true (or the application terminates), with the owner disabled.
void RunModal(HWND owner, const bool* done);

// A quiet run shows no window at all: the windows exist and work, hidden.
bool Quiet();
void SetQuiet(bool quiet);
// A run nobody watches (a deployment tool, SYSTEM): the real dialogs never open. A box is logged and
// taken as its first button, the folder browser and the open-file dialog as cancelled. Every box that
// does open on the screen is logged as such ("Shown on screen").
void SetNoBoxes(bool no_boxes);

// The window that message boxes hang on: the active window of this thread, else the main window.
HWND MainWindow();
void SetMainWindow(HWND wnd);

}  // namespace app
