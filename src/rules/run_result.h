#pragma once
// The result of one run (or one preflight) as a program reads it: a small JSON file written beside the
// run's log under the same name with ".json". One file per run, written whole; the fleet report reads
// many of them.
//
// The file, UTF-8 without a byte-order mark:
//   {"format": 1, "kind": "setup"|"preflight", "computer": "...", "user": "...",
//    "started": "2024-05-02T07:15:00Z", "ended": "...", "version": "...", "command_line": "...",
//    "exit_code": 22, "exit_meaning": "...", "log": "<the log's file name>",
//    "steps": [{"name": "...", "outcome": "done"|"failed"|"not run", "reason": "...",
//               "cause": "not_sysadmin", "seconds": 1.25}, ...]}
// A reader takes unknown keys as they come (a newer program may add some) and refuses everything else
// that is out of form.
//
// Texts are held as UTF-16 code units in std::wstring on every platform, as on Windows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// The short keys of the usual causes of a failed step, stable for programs that read results.
namespace cause {
inline constexpr const char* kNotSysadmin = "not_sysadmin";
inline constexpr const char* kRestartPending = "restart_pending";
inline constexpr const char* kNoSpace = "no_space";
inline constexpr const char* kToolNotStarted = "tool_not_started";
inline constexpr const char* kComponentFailed = "component_failed";
inline constexpr const char* kComponentSilent = "component_silent";
inline constexpr const char* kDownloadRefused = "download_refused";
inline constexpr const char* kDownloadFailed = "download_failed";
inline constexpr const char* kProxy = "proxy";
inline constexpr const char* kAnswerFile = "answer_file";
inline constexpr const char* kNotElevated = "not_elevated";
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kWindowsVersion = "windows_version";
inline constexpr const char* kJarAssociation = "jar_association";
inline constexpr const char* kNoJava = "no_java";
inline constexpr const char* kNoSqlServer = "no_sql_server";
inline constexpr const char* kDatabaseFailed = "database_failed";
inline constexpr const char* kExistingData = "existing_data";
inline constexpr const char* kNotWritable = "not_writable";
inline constexpr const char* kUnexpected = "unexpected";
}  // namespace cause

// The Turkish title of a cause's group in the fleet report ("SQL Server'da yönetici değil"); an empty key
// reads "Nedeni kaydedilmemiş", a key this program does not know reads "Diğer: <key>".
std::wstring CauseTitle(std::string_view cause_key);
// The keys the program knows, in the order above.
const std::vector<std::string>& KnownCauses();

enum class StepResult { kDone, kFailed, kNotRun };
const char* StepResultName(StepResult result);  // "done", "failed", "not run"

struct ResultStep {
  std::wstring name;
  StepResult outcome = StepResult::kNotRun;
  std::wstring reason;  // why it failed; empty unless failed
  std::string cause;    // a key of rules::cause, or empty
  double seconds = 0;   // how long it took; 0 when it did not run
};

struct RunResult {
  bool preflight = false;     // "kind": "preflight" for /preflight, else "setup"
  std::wstring computer;      // never empty in a file
  std::wstring user;          // DOMAIN\name
  std::wstring started;       // UTC, "YYYY-MM-DDThh:mm:ssZ" (IsoUtc)
  std::wstring ended;
  std::wstring version;
  std::wstring command_line;  // already masked (MaskedCommandLine)
  int exit_code = 0;
  std::wstring exit_meaning;  // ExitCodeMeaning(exit_code) unless the caller knows better
  std::wstring log;           // the log's file name (no folder): it lies beside the result
  std::vector<ResultStep> steps;
};

// Limits of a result file: larger files and more steps than this are refused as malformed.
inline constexpr size_t kMaxResultBytes = 256 * 1024;
inline constexpr size_t kMaxResultSteps = 500;

// The result as JSON text (UTF-8 bytes): a fixed key order, one step a line, every string escaped
// (quote, backslash and control characters; a lone surrogate becomes U+FFFD).
std::string ToJson(const RunResult& result);
// Reads a result file's bytes. Throws velmora::Failure (kDamaged) with a Turkish reason for anything
// out of form: bad JSON or UTF-8, a missing or wrongly typed field, a time not in IsoUtc's form, an
// unknown outcome, more than the limits above. A UTF-8 byte-order mark at the start is allowed.
RunResult FromJson(std::string_view bytes);

// "YYYY-MM-DDThh:mm:ssZ" for the given UTC fields.
std::wstring IsoUtc(int year, int month, int day, int hour, int minute, int second);
// Seconds since 1970-01-01T00:00:00Z of a time in IsoUtc's form; -1 when the text is not in that form
// or names no real date and time.
long long IsoUtcSeconds(std::wstring_view text);

// The command line with the values of password-like keys masked: in every "key=value" whose key holds
// "pass", "pwd", "sifre", "şifre" or "parola" (any case), the value up to the end of its argument becomes
// "***". A quoted value ("/password=a b" in quotes, or password="a b") is masked whole; in a list of
// pairs such as "UID=a;PWD=b;DATABASE=c" the rest of the argument goes with it (masking too much is safe,
// too little is not).
std::wstring MaskedCommandLine(std::wstring_view command_line);

// The exit code's meaning in Turkish, as the usage text tells it; "bilinmeyen çıkış kodu" otherwise.
std::wstring ExitCodeMeaning(int exit_code);

// The result file's path for a log: the same path with its extension (if any) replaced by ".json".
std::wstring ResultPathForLog(std::wstring_view log_path);

// The [Log] Share setting accepted as a network share: "\\server\share" with optional subfolders,
// blanks and trailing backslashes dropped; a device or long-path form (\\.\, \\?\), a drive path, "..",
// or characters no share name has give an empty result.
std::wstring AcceptedShare(std::wstring_view share);
// A computer name fit to be one folder name on the share: 1 to 63 characters, no path characters
// (\ / : * ? " < > |), no control characters, not only dots.
bool PlainComputerName(std::wstring_view name);

// UTF-16 code units to UTF-8 and back, as the result file holds them. ToUtf8 writes a lone surrogate as
// U+FFFD; FromUtf8 returns false for bytes that are not well-formed UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included).
std::string ToUtf8(std::wstring_view text);
bool FromUtf8(std::string_view bytes, std::wstring& text);

}  // namespace rules
