#pragma once
// The run's result file (rules/run_result.h) on disk, and its copy to the IT department's share.
#include <optional>
#include <string>

#include "rules/failure.h"
#include "rules/run_result.h"

namespace platform {

// Writes the result whole: to a temporary name beside `path` first (flushed to the disk), then renamed
// over `path` (MoveFileEx, replacing). A run cut at any moment leaves the last whole result or none,
// never half of one; a temporary file left by a cut run ends in ".tmp" and is never read as a result.
// Throws velmora::Failure when the folder cannot be written.
//
// The integrator's call: at the end of every run and every preflight, with the record turned into a
// rules::RunResult, at rules::ResultPathForLog(<the log's path>).
void WriteResultFile(const std::wstring& path, const rules::RunResult& result);

// The bytes into `path` the same way: a temporary name beside it, flushed, then renamed over it. Throws
// velmora::Failure naming the file.
void WriteFileWhole(const std::wstring& path, const std::string& bytes);

// Copies the log and the result to <share>\<computer>\ (the folder made when missing), the result again
// through a temporary name and a rename, so that a report reading the share meanwhile never sees half of
// it. `share` must be a UNC path (\\server\share[\folder...]) and `computer` a plain computer name; else
// nothing is copied. Returns the failure (Turkish text, Windows error as detail) for the caller to log;
// a failed copy changes no exit code. Runs as the account of the run: a SYSTEM run reaches the share as
// the computer's account (DOMAIN\PCNAME$).
std::optional<velmora::Failure> CopyToShare(const std::wstring& share, const std::wstring& computer,
                                            const std::wstring& log_path, const std::wstring& result_path);

// The copying itself, to <root>\<computer>\ for a root already accepted (CopyToShare checks the share
// first); the same outcome as CopyToShare.
std::optional<velmora::Failure> CopyRunFiles(const std::wstring& root, const std::wstring& computer,
                                             const std::wstring& log_path, const std::wstring& result_path);

// This computer's name (NetBIOS), as the result and the share's folder carry it.
std::wstring ComputerName();
// The current time in UTC in rules::IsoUtc's form.
std::wstring UtcNow();

}  // namespace platform
