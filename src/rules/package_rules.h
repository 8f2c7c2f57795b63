#pragma once
// What the Java fetch decides about a package before and while it unpacks it: whether the declared
// sizes are acceptable, which files Windows could load or run as code, and the line of "java.bat".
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

// Whether Windows could load or run the file as code: a PE image by its header ("MZ") whatever its
// name, a Windows Installer file, or a script or other file that the shell runs.
bool IsCodeFile(std::string_view bare_name, std::string_view head);

// The one line of "java.bat": the path always in quotes (so "&", "^", "(" and blanks are plain text to
// cmd), then the installer's switches when given, bare; every "%" doubled (cmd expands "%" even inside
// quotes). nullopt when the path holds a quote or a control character, or the switches hold one of
// those or a character cmd reads as a command (rules/batch_text.h).
std::optional<std::wstring> BatchLineFor(std::wstring_view path, std::wstring_view switches = {});

}  // namespace package
