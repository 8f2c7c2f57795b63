#pragma once
// Starting the companion tool and other scripts through a one-line batch file.
#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// Writes a batch file of one line + CR LF, no byte-order mark, in the OEM code page (the one cmd reads
// batch files in). A line that the OEM code page cannot carry is refused with an app::Error rather than
// written garbled; so is a file that cannot be written.
void WriteBatchFile(const std::wstring& path, const std::wstring& line);

// Starts a batch file through the shell ("open", no parameters, hidden window) in the given working folder.
// Nothing waits for it.
void StartBatchHidden(const std::wstring& path, const std::wstring& working_folder);

// Starts a batch file like StartBatchHidden, but tells how it went: the process of cmd that runs it
// (the caller closes it), or nullptr with the Windows error code in *error.
HANDLE StartBatchWatched(const std::wstring& path, DWORD* error);

// Keeps the handles open until the process has ended, then closes them and the process handle. Files
// held this way stay locked while the process uses them; nothing waits on the calling thread.
void HoldUntilExit(HANDLE process, std::vector<HANDLE> handles);

// "tools.bat" in the program folder is deleted, written anew with the command line and started hidden,
// with the program folder as working folder, so that tools.jar is found there.
void LaunchTool(const std::wstring& command_line);

}  // namespace platform
