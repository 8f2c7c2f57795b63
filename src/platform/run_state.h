#pragma once
// The run's state on the PC (rules/run_state.h says what it holds and means): read from and written to
// HKLM\SOFTWARE\VelmoraAHBS\Setup, always in the 64-bit registry view on a 64-bit Windows
// (KEY_WOW64_64KEY; the program is 32-bit, and without it the values would land under Wow6432Node, where
// a 64-bit deployment tool's registry rule does not look). Also the process checks a rerun needs: whether
// a recorded process is still the one that was recorded.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result_file.h"
#include "rules/run_state.h"

namespace platform {

// The key, below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kRunStateKey[] = L"SOFTWARE\\VelmoraAHBS\\Setup";

// The state earlier runs left; an empty state when there is none or the key cannot be read (values that
// cannot be read are left out, as rules::FromRegistryValues ignores what it does not know).
rules::RunState ReadRunState();

// Writes every value of the state, removes the state's own values that it no longer holds (the exit code
// while running), and flushes the key to disk before it returns, so that a power cut right after still
// finds the values. Only an elevated run writes: any other run logs, once per process, that it cannot
// write the state, and gets false. A registry error throws velmora::Failure.
bool WriteRunState(const rules::RunState& state);

// Whether this run may write the state: it has an administrator's rights (platform/safe_folder.h's
// RunsElevated, which tests may set).
bool RunIsElevated();

// This process's start (its creation time) as the state records process start times.
std::wstring ThisProcessStart();
// The creation time of a process as the state records it; empty when the process cannot be opened.
std::wstring ProcessStart(std::uint32_t process_id);
// Whether the process with this id is still running and is the one that started at start_time (the
// state's form): an id Windows has since given to another process is not the same process.
bool ProcessAlive(std::uint32_t process_id, const std::wstring& start_time);
// Those of the recorded processes (an earlier run's installers) that are still at work: a rerun waits for
// them before it starts its own step.
std::vector<rules::ProcessMark> ProcessesStillRunning(const std::vector<rules::ProcessMark>& marks);
// The processes a job object holds now (QueryInformationJobObject's JobObjectBasicProcessIdList), each
// with its start time; a process that ends while it is looked at is left out. Empty for a job that cannot
// be asked (the caller falls back to what it knows itself). job is a HANDLE.
std::vector<rules::ProcessMark> ProcessesOfJob(void* job, bool* readable = nullptr);
// Now, UTC, to the second, as the state records step times: platform/result_file.h's UtcNow.

// "/detect": the state read and rules::DetectInstalled, with the product's exe looked for in the recorded
// install folder. Opens no window and writes no log.
bool ProductInstalled();

}  // namespace platform
