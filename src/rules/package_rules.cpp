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

namespace {

bool HasPart(std::string_view name, std::string_view part) {
  for (size_t start = 0;;) {
    const size_t end = name.find_first_of("/\\", start);
    if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == part) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<std::string> EntryNameProblem(std::string_view stored_name, bool is_folder, size_t max_bare_bytes) {
  if (stored_name.empty()) return "adı boş";
  if (stored_name.front() == '/' || stored_name.front() == '\\') return "mutlak bir yol (kökten başlıyor)";
  if (stored_name.size() >= 2 && stored_name[1] == ':') return "mutlak bir yol (sürücü adıyla başlıyor)";
  if (HasPart(stored_name, "..")) return "klasörün dışını gösteriyor (\"..\")";
  if (Contains(stored_name, ":")) return "\":\" içeriyor (sürücü ya da veri akışı adı)";
  if (is_folder) return std::nullopt;
  const size_t cut = stored_name.find_last_of("/\\");
  const std::string_view bare = cut == std::string_view::npos ? stored_name : stored_name.substr(cut + 1);
  if (bare.empty() || bare == ".") return "adı boş";
  if (bare.size() > max_bare_bytes) return "adı çok uzun (" + std::to_string(bare.size()) + " bayt)";
  if (!zip::SafeBareName(stored_name)) {
    // The device names are what SafeBareName refuses besides the characters Windows cannot hold.
    const bool plain = std::none_of(bare.begin(), bare.end(), [](char ch) {
      const unsigned char c = static_cast<unsigned char>(ch);
      return c < 0x20 || c == 0x7F || std::string_view("<>\"|?*").find(ch) != std::string_view::npos;
    });
    const bool dotted_end = bare.back() == '.' || bare.back() == ' ';
    if (plain && !dotted_end && zip::SafeBareName(std::string("x") + std::string(bare)))
      return "bir aygıt adı (CON, NUL, COM1 gibi)";
    return "Windows'un kabul etmediği bir dosya adı";
  }
  return std::nullopt;
}

std::string DamageReason(std::string_view e) {
  if (Contains(e, "CRC")) return "CRC denetimi tutmuyor";
  if (Contains(e, "encrypted")) return "şifreli";
  if (Contains(e, "declared size") || Contains(e, "sizes differ")) return "boyutu bildirilenden farklı";
  if (Contains(e, "deflate") || Contains(e, "inflate")) return "sıkıştırılmış verisi bozuk";
  if (Contains(e, "compression method")) return "desteklenmeyen bir sıkıştırma yöntemiyle yazılmış";
  if (Contains(e, "header")) return "başlık bilgileri tutarsız";
  if (Contains(e, "multi-disk")) return "birden çok parçaya bölünmüş";
  if (Contains(e, "central directory") || Contains(e, "end of") || Contains(e, "past end") || Contains(e, "too short") ||
      Contains(e, "out of range") || Contains(e, "overlap") || Contains(e, "short read"))
    return "zip arşivi eksik, kesik ya da hiç zip değil";
  return "bozuk";
}

std::optional<std::wstring> BatchLineFor(std::wstring_view path, std::wstring_view switches) {
  if (rules::QuotedValueFault(path) != rules::BatchFault::kNone) return std::nullopt;
  if (rules::BareSwitchesFault(switches) != rules::BatchFault::kNone) return std::nullopt;
  std::wstring line = rules::QuotedBatchValue(path);
  if (!switches.empty()) line += L" " + rules::EscapePercent(switches);
  return line;
}

std::optional<std::wstring> LocalPackagePath(std::wstring_view setting, std::wstring_view program_folder) {
  const std::wstring_view value = setting;
  if (value.empty()) return std::nullopt;
  for (const wchar_t c : value) {
    if (c < 0x20 || c == L'"' || c == L'*' || c == L'?' || c == L'<' || c == L'>' || c == L'|') return std::nullopt;
  }
  const bool has_folder = value.find_first_of(L"\\/") != std::wstring_view::npos;
  const bool drive_root = value.size() > 3 && ((value[0] >= L'A' && value[0] <= L'Z') || (value[0] >= L'a' && value[0] <= L'z')) &&
                          value[1] == L':' && (value[2] == L'\\' || value[2] == L'/');
  const bool unc = value.size() > 2 && value.substr(0, 2) == L"\\\\" && value[2] != L'?' && value[2] != L'.';
  if (!has_folder) {
    if (value.find(L':') != std::wstring_view::npos || value == L"." || value == L"..") return std::nullopt;
    return std::wstring(program_folder) + std::wstring(value);
  }
  if (!drive_root && !unc) return std::nullopt;
  if (value.find(L':', 2) != std::wstring_view::npos) return std::nullopt;  // an alternate data stream
  // No "." or ".." step, no empty step, and a file name at the end.
  size_t start = drive_root ? 3 : 2;
  while (start <= value.size()) {
    size_t end = value.find_first_of(L"\\/", start);
    if (end == std::wstring_view::npos) end = value.size();
    const std::wstring_view step = value.substr(start, end - start);
    if (step.empty() || step == L"." || step == L"..") return std::nullopt;
    start = end + 1;
  }
  return std::wstring(value);
}

}  // namespace package
