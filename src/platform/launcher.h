#pragma once
// Starting the companion tool and other scripts through a one-line batch file.
#include <windows.h>

#include <string>
#include <vector>

#include "rules/run_state.h"

namespace platform {

// Writes a batch file of one line + CR LF, no byte-order mark, in the OEM code page (the one cmd reads
// batch files in). A line that the OEM code page cannot carry is refused with a velmora::Failure rather than
// written garbled; so is a file that cannot be written. The file is written under a new name and renamed
// into place (WriteFileReplacing): an old one still held by a scanner is waited out, never half replaced.
void WriteBatchFile(const std::wstring& path, const std::wstring& line);

// Refuses, with a velmora::Failure that names `what` in Turkish, a value that is to go into a batch line and
// that cmd would not read as plain text: a '"' or a control character (rules::QuotedValueFault), with
// bare_switches also cmd's command characters (rules::BareSwitchesFault), or a character the OEM code page
// cannot carry. Every path and argument that goes into tools.bat or java.bat passes here first.
void CheckBatchValue(const std::wstring& value, const std::wstring& what, bool bare_switches = false);

// The command line a batch file is started with: the system folder's cmd.exe (never one the search
// path or a file association picks), /d so that no AutoRun command of the registry runs first, /v:off so
// that no "!" is expanded, and /c with the path in two pairs of quotes (cmd takes the outer pair off and
// runs the inner one as it is, "&" and "(" included).
std::wstring BatchCommandLine(const std::wstring& path);

// Starts a batch file through CreateProcessW with BatchCommandLine, hidden and without a console window,
// in the given working folder. Returns the process of cmd (the caller closes it), or nullptr with the
// Windows error code in *error. Nothing waits for it. A path that cmd would alter on its command line
// (two "%" that may enclose a variable's name) is not started (ERROR_BAD_PATHNAME).
HANDLE StartBatch(const std::wstring& path, const std::wstring& working_folder, DWORD* error);

// Keeps the handles open until the process has ended, then closes them and the process handle. Files
// held this way stay locked while the process uses them; nothing waits on the calling thread.
void HoldUntilExit(HANDLE process, std::vector<HANDLE> handles);

// The started companion tool: the cmd that runs tools.bat and every process it starts (the Java runtime
// that runs tools.jar, and what that starts), held together in a job object so that a waiter can ask
// whether any of them still runs. The job allows no breakaway, so nothing the tool starts leaves it.
// Letting go of a ToolRun (destruction) ends nothing: the tool goes on with its work.
// Move-only.
class ToolRun {
 public:
  ToolRun() = default;
  ToolRun(HANDLE process, HANDLE job, DWORD start_error);  // takes both handles (either may be null)
  ~ToolRun();
  ToolRun(ToolRun&& other) noexcept;
  ToolRun& operator=(ToolRun&& other) noexcept;
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // cmd was started; otherwise StartError() holds the Windows error.
  bool Started() const { return process_ != nullptr; }
  DWORD StartError() const { return start_error_; }
  // The processes are held in the job. Windows 7 refuses a job to a program that already runs in one
  // (some deployment tools start setups in a job): then only cmd itself is known.
  bool Tracked() const { return job_ != nullptr; }
  // How many processes of the run are still alive (cmd and what it started); 0 when it was never
  // started. Without a job: 1 while cmd runs, else 0.
  unsigned long ActiveProcesses() const;
  // The tool has ended for certain: it was never started, or every process of its job has ended. Without
  // a job this is never certain (cmd may have handed the work to a program it does not wait for): false
  // while the run was started.
  bool Ended() const;
  // The processes of the run that are alive now, each with its start time (ProcessStart), so that a rerun
  // after a kill can tell them from later processes that got the same id: those of the job, cmd and
  // everything it started; without a job cmd alone while it runs. A process that ends while it is being
  // looked at is left out. Empty when the run was never started or has ended.
  std::vector<rules::ProcessMark> Processes() const;

 private:
  void Close();
  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  DWORD start_error_ = 0;
};

// Like StartBatch, but cmd starts suspended inside a new job object and is let go only once it is held
// there, so that no process it starts escapes the job. A job that cannot be made or joined is logged and
// the batch still runs, untracked.
ToolRun StartBatchTracked(const std::wstring& path, const std::wstring& working_folder);

// Before the companion tool is started (LaunchTool does this first; the wizard may call it earlier):
//   1. tools.jar is in program_folder (looked at on every call: it may be taken away between two starts);
//   2. ".jar" opens with a program that exists (platform::JarOpensWith, the "open" command): resolved once
//      per run and kept, its answer and its failure alike, so every later start is decided at once.
// The log names the program .jar opens with, and warns when its file name is not java.exe or javaw.exe
// (an archive tool that took .jar over): that start is still tried, and cmd's exit code or the missing
// report tells how it went. Throws velmora::Failure with cause "tool_not_started" and a Turkish reason.
void CheckToolCanStart(const std::wstring& program_folder);
// Forgets the kept answer about .jar: for a test that changes the association within one process.
void ForgetToolCheck();

// How long LaunchTool waits for the cmd that runs tools.bat, in milliseconds. cmd only starts the tool
// (on Windows a .jar starts through its association and cmd does not wait for it): a cmd that has ended
// by then with a code other than 0 failed to start it; one still running is left to run.
extern unsigned ToolStartWaitMs;

// "tools.bat" in the program folder is written anew with the line rules::ToolBatchLine(<program
// folder>tools.jar, arguments) (under a new name, renamed into place) and started hidden, tracked
// (StartBatchTracked), with the program folder as working folder. `arguments` comes from
// rules::ToolCommandLine (its values must have passed CheckBatchValue). First CheckToolCanStart; then cmd is
// waited for up to ToolStartWaitMs. Throws velmora::Failure (cause "tool_not_started") when the tool
// cannot start: tools.jar missing, .jar opening with nothing or with a program that is not there, cmd
// that cannot be started or that ended with a code other than 0 (the code is in the failure and the log).
ToolRun LaunchTool(const std::wstring& arguments);

}  // namespace platform
