#pragma once
// What the Java fetch decides about a package before and while it unpacks it: whether the declared
// sizes are acceptable, which entry names it takes, why a damaged archive was refused, which files Windows
// could load or run as code, and the line of "java.bat".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/zip_reader.h"

namespace package {

// A runtime package holds at most this much once unpacked, unless the settings say otherwise.
constexpr uint64_t kDefaultMaxPackageBytes = 512ull << 20;
// No genuine entry shrinks to less than 1/200 of its size; a deflate stream of zeros does (about 1/1000).
constexpr uint64_t kMaxExpansion = 200;

struct SizeRefusal {
  enum Kind { kTotalTooLarge, kEntryExpandsTooMuch } kind;
  std::string entry;         // the entry that broke the rule (kEntryExpandsTooMuch)
  uint64_t declared = 0;     // its declared size, or the declared total
  uint64_t stored = 0;       // its stored size, or the limit for the total
};

// Looks only at what the central directory declares, so it runs before a byte is written.
std::optional<SizeRefusal> CheckDeclaredSizes(const std::vector<zip::Entry>& entries, uint64_t max_total_bytes,
                                              uint64_t max_expansion = kMaxExpansion);

// Why a stored name is refused, in Turkish (UTF-8), or nullopt when it is taken: empty, climbing out
// with "..", absolute (a root or a drive), holding ":" (a drive or an alternate data stream), a device
// name (CON, NUL, COM1...), a name Windows cannot hold, or over-long: a bare name of more than
// max_bare_bytes bytes (the room left in the unpack folder's path). Folder entries ("jre/bin/") are only
// looked at for climbing and absolute paths.
std::optional<std::string> EntryNameProblem(std::string_view stored_name, bool is_folder, size_t max_bare_bytes);

// The user's words (Turkish, UTF-8) for a fault the zip reader reported: a CRC that does not match, a
// size that lies, an encrypted entry, an archive cut short...
std::string DamageReason(std::string_view reader_error);

// Whether Windows could load or run the file as code: a PE image by its header ("MZ") whatever its
// name, a Windows Installer file, or a script or other file that the shell runs.
bool IsCodeFile(std::string_view bare_name, std::string_view head);

// The one line of "java.bat": the path always in quotes (so "&", "^", "(" and blanks are plain text to
// cmd), then the installer's switches when given, bare; every "%" doubled (cmd expands "%" even inside
// quotes). nullopt when the path holds a quote or a control character, or the switches hold one of
// those or a character cmd reads as a command (rules/batch_text.h).
std::optional<std::wstring> BatchLineFor(std::wstring_view path, std::wstring_view switches = {});

// [Download] LocalPackage, the package handed over with the deployment: a bare file name lies in the
// program folder (given with its trailing backslash); a full path ("D:\Paket\x.zip", "\\server\share\x.zip")
// is taken as it is. nullopt for anything else: a relative path with folders, a drive without its root
// ("D:x.zip"), a "." or ".." step, a quote, a wildcard or a control character.
std::optional<std::wstring> LocalPackagePath(std::wstring_view setting, std::wstring_view program_folder);

}  // namespace package
