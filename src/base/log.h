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
// For the program's last moments (a crash): writes the line when the log's lock comes free within
// wait_ms, else drops it, and tells no trouble. The thread that crashed may have held the lock.
bool WriteIfFree(const char* source, const std::wstring& text, unsigned long wait_ms);
// A value that must never reach the log (a password): every later line shows it as "***". The form it
// takes inside a quoted T-SQL literal (every ' doubled) is masked too.
void AddSecret(const std::wstring& secret);

// %TEMP%\VelmoraSetup_<yyyyMMdd_HHmmss><suffix>.log, from the local time now.
std::wstring DefaultPath(const std::wstring& suffix = L"");
// Starts writing to the file, making the folders it needs: a new (or empty) file starts with a UTF-8
// byte-order mark; a file that already holds text (an earlier run's log) is kept and the new run's lines
// are appended after a blank line and a separator line of "=". The
// file stays readable by others while it is open. Its first line holds the local date and time with the
// UTC offset and the computer name. A path whose last step is a link or a reparse point, or that names no
// plain file (a folder, a device), is refused and left as it is. False when the file cannot be used; that
// has been reported then, and OpenFailure() says why.
bool Open(const std::wstring& path);
// Starts writing to a new file at the default place (DefaultPath(suffix)). The temporary folder may be
// one that every user can put files in (SYSTEM's is): a file found under the log's name was left there
// by someone else and is never opened; the log takes the next free name, "<name>_2.log" and on.
bool OpenAtDefaultPlace(const std::wstring& suffix = L"");
std::wstring OpenFailure();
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
