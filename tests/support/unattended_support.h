#pragma once
// Runs the unattended wizard in-process from an answer file and waits for its exit code.
#include <string>

#include "wizard/setup_window.h"

// Writes the answer file into folder, reads it as the program does and runs the unattended walk over
// wizard until it ends (or timeout_ms passes: -1). The reason of the end goes to *reason when given.
int RunUnattendedWalk(Tfrmsetup& wizard, const std::wstring& folder, const std::string& answer_file,
                      int timeout_ms, std::wstring* reason = nullptr);

// The companion double's log with the program folder written as "<folder>\", for comparing two runs.
std::wstring ToolStarts(const std::wstring& folder);
