#pragma once
// The files the companion tool leaves in the program folder (the report system.ini, the response
// <name>cevap.ini), read only when the tool has finished writing them. A Java program on a slow disk
// with a scanner at work may take a minute to start, and it writes a file while we may already look:
// a file read too early reads as empty or cut, which ticks every component or counts a half response
// as an answer.
#include <windows.h>

#include <functional>
#include <string>

#include "platform/launcher.h"

namespace platform {

// What a look at a file of the tool found.
enum class ToolFileState {
  kMissing,       // no such file (yet)
  kBeingWritten,  // someone holds it open for writing: it cannot be opened without write sharing
  kChanging,      // its size or its last-write time differed between the two looks
  kEmpty,         // it holds no byte yet
  kTooLarge,      // larger than allowed: not read
  kUnreadable,    // another error (error says which)
  kWhole,         // read whole: bytes holds it
};

struct ToolFile {
  ToolFileState state = ToolFileState::kMissing;
  std::string bytes;  // only for kWhole
  DWORD error = 0;    // the Windows error of kUnreadable (and of kBeingWritten: the sharing violation)
};

// How time passes between two looks: by default Sleep. The window gives a pause that keeps handling its
// messages; a test gives one that does something meanwhile.
using ToolFilePause = std::function<void(unsigned ms)>;

// A short text of the state for the log ("being written", "whole", ...).
const wchar_t* ToolFileStateText(ToolFileState state);

// Reads the file only when it is whole:
//   1. the first look opens it for reading with read sharing only, which Windows refuses while anybody
//      holds it open for writing (the tool has not closed it), and takes its size and last-write time;
//   2. after settle_ms (through pause), the second look opens it the same way and must find the same
//      size and time (the tool did not write it again meanwhile, as a writer that closes between parts
//      would); the bytes are then read through that second handle, which no writer can open meanwhile.
// A file of 0 bytes is not whole yet; one larger than max_bytes is not read.
ToolFile ReadToolFileWhenWhole(const std::wstring& path, unsigned settle_ms, const ToolFilePause& pause = {},
                               size_t max_bytes = 1u << 20);

// How a wait for a file of the tool goes.
struct ToolFileWait {
  unsigned limit_ms = 120000;  // the longest wait ([Inspection] ReportWaitSeconds for the report)
  unsigned poll_ms = 500;      // between looks while the file is missing or being written
  unsigned settle_ms = 1000;   // between the two looks at a file found closed
  ToolFilePause pause;         // how time passes (default Sleep)
  std::function<bool()> stop;  // asked before every look: true ends the wait (the program is closing)
  const char* log_source = "inspection";  // who speaks in the log ("install" for a response)
};

enum class ToolWaitEnd {
  kRead,       // the file was read whole: file.bytes
  kToolEnded,  // every process of the tool had ended and the file was still not whole
  kTimedOut,   // limit_ms passed
  kStopped,    // stop() said so
};

struct ToolWaitResult {
  ToolWaitEnd end = ToolWaitEnd::kTimedOut;
  ToolFile file;          // the last look: the bytes when read, else what it found
  unsigned long long waited_ms = 0;
};

const wchar_t* ToolWaitEndText(ToolWaitEnd end);  // for the log

// Waits for the tool's file and reads it whole. Never starts anything: while the tool runs it is
// given the whole limit; once `tool` says it has ended (ToolRun::Ended, certain only with its job), one
// last look is taken and the wait ends. tool may be null (no process to watch: the limit alone counts).
// The log gets one line when the file is found still being written and one at the end.
ToolWaitResult WaitForToolFile(const std::wstring& path, const ToolRun* tool, const ToolFileWait& wait);

}  // namespace platform
