#include "rules/package_rules.h"

#include <algorithm>
#include <array>

#include "rules/batch_text.h"

namespace package {

std::optional<SizeRefusal> CheckDeclaredSizes(const std::vector<zip::Entry>& entries, uint64_t max_total_bytes,
                                              uint64_t max_expansion) {
  uint64_t total = 0;
  for (const zip::Entry& e : entries) {
    // size > max_expansion * stored, without overflow; a stored size of 0 may only declare 0 bytes.
    const bool room = e.compressed_size > UINT64_MAX / max_expansion;
    if (!room && e.size > e.compressed_size * max_expansion)
      return SizeRefusal{SizeRefusal::kEntryExpandsTooMuch, e.name, e.size, e.compressed_size};
    total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
  }
  if (total > max_total_bytes) return SizeRefusal{SizeRefusal::kTotalTooLarge, "", total, max_total_bytes};
  return std::nullopt;
}

namespace {

std::string LowerExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace

bool IsCodeFile(std::string_view bare_name, std::string_view head) {
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return true;
  // Windows Installer files, and what the shell, cmd or a script host runs by its name (a program named
  // .exe, .com or .pif runs even without a PE header, as a DOS program). A library (.dll, .cpl, .ocx) is
  // only loaded as a PE image, which the header test above already catches.
  static constexpr std::array<std::string_view, 24> kRunByName = {
      "msi", "msp", "mst", "msix", "appx", "bat", "cmd", "com", "pif", "scr", "exe",  "vbs",
      "vbe", "js",  "jse", "wsf",  "wsh",  "ps1", "psm1", "hta", "msc", "reg", "inf", "lnk"};
  const std::string ext = LowerExtension(bare_name);
  return !ext.empty() && std::find(kRunByName.begin(), kRunByName.end(), ext) != kRunByName.end();
}

std::optional<std::wstring> BatchLineFor(std::wstring_view path, std::wstring_view switches) {
  if (rules::QuotedValueFault(path) != rules::BatchFault::kNone) return std::nullopt;
  if (rules::BareSwitchesFault(switches) != rules::BatchFault::kNone) return std::nullopt;
  std::wstring line = rules::QuotedBatchValue(path);
  if (!switches.empty()) line += L" " + rules::EscapePercent(switches);
  return line;
}

}  // namespace package
