#pragma once
// The setup log: one line per event, with the time since start and the part of the program that
// speaks. Safe to call from any thread; a line is on disk as soon as Write returns. Registered secrets
// are masked on every write, so callers log texts as they are.
//
// Writing the log never stops the setup: a log that cannot be opened or written is reported once (through
// the trouble report, on the thread that opened the log) and the lines that cannot be written are dropped.
#include <string>

namespace app::log {

// Sources: "wizard", "inspection", "install", "database", "download".
void Write(const char* source, const std::wstring& text);
// A value that must never reach the log (a password): every later line shows it as "***". The form it
// takes inside a quoted T-SQL literal (every ' doubled) is masked too.
void AddSecret(const std::wstring& secret);

// %TEMP%\VelmoraSetup_<yyyyMMdd_HHmmss>.log, from the local time now.
std::wstring DefaultPath();
// Starts writing to the file (created anew, UTF-8). The file stays readable by others while it is open.
// False when it cannot be created; that has been reported then.
bool Open(const std::wstring& path);
void Close();
// The file being written; empty when none is open.
std::wstring Path();

// Who is told, once per run, that the log cannot be written. It is called on the thread that opened the
// log (a failure on another thread is told at that thread's next line) and never with the log's lock held.
using TroubleReport = void (*)(const std::wstring& reason);
void SetTroubleReport(TroubleReport report);

// The Windows error text of a code, as "<code> (<text>)", for error lines.
std::wstring ErrorText(unsigned long code);

}  // namespace app::log
