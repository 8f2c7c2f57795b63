#pragma once
// Starting the companion tool and other scripts through a one-line batch file.
#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// Writes a batch file of one line + CR LF, no byte-order mark, in the OEM code page (the one cmd reads
// batch files in). A line that the OEM code page cannot carry is refused with a velmora::Failure rather than
// written garbled; so is a file that cannot be written.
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

// "tools.bat" in the program folder is deleted, written anew with the command line and started hidden,
// with the program folder as working folder, so that tools.jar is found there. The values in the line
// must have passed CheckBatchValue.
void LaunchTool(const std::wstring& command_line);

}  // namespace platform
