#include "rules/install_rules.h"

#include <algorithm>

#include "rules/numbers.h"
#include "rules/text_rules.h"
#include "rules/tool_command.h"

namespace rules {
namespace {

std::wstring Replaced(std::wstring_view text, wchar_t from, wchar_t to) {
  std::wstring out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The number of a free-space text without its unit, with "," or "." as decimal separator: first every
// "," is read as ".", and if that does not give a non-negative number in the locale, every "." as ",".
std::optional<double> ReadEitherSeparator(std::wstring_view number, wchar_t decimal_separator) {
  const std::wstring with_points = Replaced(number, L',', L'.');
  if (auto value = ReadNumber(with_points, decimal_separator); value && *value >= 0) return value;
  return ReadNumber(Replaced(with_points, L'.', L','), decimal_separator);
}

std::wstring DurationText(unsigned long long seconds) {
  if (seconds < 60) return std::to_wstring(seconds) + L" sn";
  std::wstring text = std::to_wstring(seconds / 60) + L" dk";
  if (seconds % 60) text += L" " + std::to_wstring(seconds % 60) + L" sn";
  return text;
}

}  // namespace

std::optional<double> ReadFreeSpaceGb(std::wstring_view text, wchar_t decimal_separator) {
  struct Unit {
    std::wstring_view word;
    double per_gb;
  };
  static constexpr Unit kUnits[] = {{L"GB", 1.0}, {L"MB", 1024.0}, {L"Byte", 1024.0 * 1024.0 * 1024.0}};
  text = TrimBlanks(text);
  for (const auto& unit : kUnits) {
    if (!text.ends_with(unit.word)) continue;
    const std::wstring_view number = TrimBlanks(text.substr(0, text.size() - unit.word.size()));
    if (number.empty()) return std::nullopt;
    const auto value = ReadEitherSeparator(number, decimal_separator);
    if (!value) return std::nullopt;
    return *value / unit.per_gb;
  }
  return std::nullopt;
}

std::optional<std::wstring> ProposeDrive(const std::vector<DiskRow>& rows, wchar_t decimal_separator) {
  std::optional<std::wstring> drive_c;
  for (const auto& row : rows) {
    if (row.name.empty()) continue;
    const auto free_gb = ReadFreeSpaceGb(row.free_space, decimal_separator);
    if (!free_gb || *free_gb < 1.0) continue;
    if (row.name != L"C") return row.name;
    if (!drive_c) drive_c = row.name;
  }
  return drive_c;
}

SetupArguments ArgumentsForComponent(std::wstring_view name, const std::wstring& target,
                                     const std::wstring& winbit) {
  if (name == kMainProduct || name == kPatientDesk) return {target, L""};
  return {L"", winbit};
}

std::wstring ComponentCommandLine(const std::wstring& name, const std::wstring& folder, const std::wstring& extra,
                                  bool main_new_user) {
  if (name.empty()) return L"";
  // These two forms always carry their second argument, even an empty one.
  const auto with_second = [](const std::wstring& first, const std::wstring& second) {
    return second.empty() ? ToolCommandLine(first) + L" \"\"" : ToolCommandLine(first, second);
  };
  if (name == kMainProduct && main_new_user) return with_second(name + L" Data", folder);
  if (name == kSqlServer) return with_second(name, extra);
  return ToolCommandLine(name, folder);
}

std::wstring ResponseText(std::wstring_view raw) {
  std::wstring text;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find_first_of(L"\r\n", start);
    if (end == std::wstring_view::npos) end = raw.size();
    text.append(raw.substr(start, end - start));
    text += L"\r\n";
    start = end;
    if (start < raw.size() && raw[start] == L'\r') ++start;
    if (start < raw.size() && raw[start] == L'\n') ++start;
  }
  return text;
}

bool IsFailureResponse(std::wstring_view text) { return text.find(L"sonuc=NO") != std::wstring_view::npos; }

std::wstring WaitingLine(std::wstring_view name, unsigned long long elapsed_seconds) {
  return std::wstring(name) + L" kuruluyor... (" + DurationText(elapsed_seconds) + L")";
}

bool IsWaitingLine(std::wstring_view line, std::wstring_view name) {
  const std::wstring prefix = std::wstring(name) + L" kuruluyor... (";
  return line.starts_with(prefix) && line.size() > prefix.size() && line.ends_with(L')');
}

std::wstring WaitLimitQuestion(std::wstring_view name, unsigned long long elapsed_seconds) {
  const std::wstring waited =
      elapsed_seconds < 60 ? std::to_wstring(elapsed_seconds) + L" saniyedir" : std::to_wstring(elapsed_seconds / 60) + L" dakikadır";
  return std::wstring(name) + L" kurulumundan " + waited + L" yanıt alınamadı.\r\n\r\n" +
         L"Beklemeye devam edilsin mi?\r\n\r\n" +
         L"Evet: kurulumun bitmesi beklenir.\r\n" +
         L"Hayır: bu program kurulamadı sayılır ve sıradaki programa geçilir.";
}

}  // namespace rules
