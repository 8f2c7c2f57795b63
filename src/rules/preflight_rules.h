#pragma once
// The decisions of the checks that change nothing (/preflight): what the readers of platform/ found,
// judged here so that a test can give any answer Windows could give.
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// ---- a pending restart ----
// What the three usual signs of a pending restart said (the registry, 64-bit view).
struct PendingRestartSigns {
  bool file_renames = false;    // Session Manager's PendingFileRenameOperations (or ...2) holds entries
  bool servicing = false;       // Component Based Servicing\RebootPending exists
  bool windows_update = false;  // WindowsUpdate\Auto Update\RebootRequired exists
};
// Empty when no restart is pending; else Turkish, naming each sign found ("Windows yeniden başlatılmayı
// bekliyor: ...").
std::wstring PendingRestartReason(const PendingRestartSigns& signs);

// ---- the Windows version SQL Server 2019 Express needs ----
struct WindowsVersionFacts {
  unsigned major = 0, minor = 0, build = 0;
  bool server = false;   // a server edition (product type not "workstation")
  bool x64 = false;      // 64-bit Windows (SQL Server 2019 ships for x64 only)
};
enum class SqlServer2019Fit {
  kSupported,    // Windows 10 / Server 2016 or later (NT 10.0 and up), 64-bit
  kUnsupported,  // Windows 8.1 / Server 2012 R2 (NT 6.3), 64-bit: its setup installs, Microsoft does not support it
  kRefused,      // older than NT 6.3, or 32-bit Windows: its setup stops
};
SqlServer2019Fit SqlServer2019ExpressFit(const WindowsVersionFacts& facts);
// "Windows 10/11 (10.0.19045, 64 bit)", "Windows Server 2012 R2 (6.3.9600, 64 bit)", ... for the log.
std::wstring WindowsVersionText(const WindowsVersionFacts& facts);

// ---- what opens a .jar file ----
// The program of a shell command line: the first argument, in quotes or up to the first blank
// ("\"C:\\Program Files\\Java\\bin\\javaw.exe\" -jar \"%1\" %*" -> C:\Program Files\Java\bin\javaw.exe).
// A command without quotes whose path holds blanks is cut at its first ".exe" followed by a blank.
std::wstring CommandProgram(std::wstring_view command);
struct JarOpening {
  bool java = false;       // the program is java.exe or javaw.exe
  std::wstring program;    // the program's path
  std::wstring reason;     // Turkish, when java is false
};
// The .jar association's open command judged: Java (java.exe or javaw.exe, any folder, any case), or the
// reason why the companion tool would not start through it (an archive program, an empty command, ...).
JarOpening JudgeJarCommand(std::wstring_view command);

// ---- the database name's state on the instance ----
enum class DatabaseState {
  kAbsent,               // the instance has no database of that name
  kAttachedFromTarget,   // it has, and every one of its files is one of the target's files
  kAttachedFromOther,    // it has, with files elsewhere (another folder, another copy)
};
// physical_names: the rows of DatabaseFilesQuery (rules/sql_texts.h). Paths compare without regard to
// case and to '/' against '\'.
DatabaseState ClassifyDatabaseFiles(const std::vector<std::wstring>& physical_names, std::wstring_view data_file,
                                    std::wstring_view log_file);
const wchar_t* DatabaseStateText(DatabaseState state);  // Turkish

}  // namespace rules
