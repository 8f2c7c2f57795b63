#include "rules/preflight_rules.h"

#include <algorithm>

#include "rules/text_rules.h"

namespace rules {
namespace {

std::wstring FoldedPath(std::wstring_view path) {
  std::wstring out;
  for (const wchar_t c : TrimBlanks(path)) out.push_back(c == L'/' ? L'\\' : FoldLetter(c));
  return out;
}

std::wstring FileName(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::wstring PendingRestartReason(const PendingRestartSigns& signs) {
  std::wstring found;
  auto add = [&](bool present, const wchar_t* text) {
    if (present) found += (found.empty() ? L"" : L", ") + std::wstring(text);
  };
  add(signs.file_renames, L"bekleyen dosya değişiklikleri (PendingFileRenameOperations)");
  add(signs.servicing, L"bileşen bakımı (Component Based Servicing\\RebootPending)");
  add(signs.windows_update, L"Windows Update (RebootRequired)");
  if (found.empty()) return L"";
  return L"Windows yeniden başlatılmayı bekliyor: " + found +
         L". SQL Server kurulumu bu durumda çalışmaz; bilgisayarı yeniden başlatıp tekrar deneyin.";
}

SqlServer2019Fit SqlServer2019ExpressFit(const WindowsVersionFacts& facts) {
  if (!facts.x64) return SqlServer2019Fit::kRefused;
  if (facts.major >= 10) return SqlServer2019Fit::kSupported;
  if (facts.major == 6 && facts.minor >= 3) return SqlServer2019Fit::kUnsupported;
  return SqlServer2019Fit::kRefused;
}

std::wstring WindowsVersionText(const WindowsVersionFacts& facts) {
  std::wstring name;
  const unsigned v = facts.major * 10 + facts.minor;
  if (facts.server) {
    name = v >= 100 ? (facts.build >= 20348   ? L"Windows Server 2022 veya sonrası"
                       : facts.build >= 17763 ? L"Windows Server 2019"
                                              : L"Windows Server 2016")
           : v == 63 ? L"Windows Server 2012 R2"
           : v == 62 ? L"Windows Server 2012"
           : v == 61 ? L"Windows Server 2008 R2"
                     : L"Windows Server";
  } else {
    name = v >= 100 ? (facts.build >= 22000 ? L"Windows 11" : L"Windows 10")
           : v == 63 ? L"Windows 8.1"
           : v == 62 ? L"Windows 8"
           : v == 61 ? L"Windows 7"
                     : L"Windows";
  }
  return name + L" (" + std::to_wstring(facts.major) + L"." + std::to_wstring(facts.minor) + L"." +
         std::to_wstring(facts.build) + (facts.x64 ? L", 64 bit)" : L", 32 bit)");
}

std::wstring CommandProgram(std::wstring_view command) {
  command = TrimBlanks(command);
  if (command.empty()) return L"";
  if (command.front() == L'"') {
    const size_t close = command.find(L'"', 1);
    return std::wstring(command.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
  }
  // Unquoted: a path with blanks runs to its ".exe" (as Windows itself tries it), else to the first blank.
  std::wstring folded;
  for (const wchar_t c : command) folded.push_back(FoldLetter(c));
  const size_t exe = folded.find(L".exe");
  if (exe != std::wstring::npos && (exe + 4 == folded.size() || folded[exe + 4] == L' ' || folded[exe + 4] == L'\t'))
    return std::wstring(command.substr(0, exe + 4));
  const size_t blank = command.find_first_of(L" \t");
  return std::wstring(command.substr(0, blank));
}

JarOpening JudgeJarCommand(std::wstring_view command) {
  JarOpening opening;
  opening.program = CommandProgram(command);
  if (opening.program.empty()) {
    opening.reason = L".jar dosyalarını açan bir program tanımlı değil; Java kurulu değil ya da ilişkilendirmesi silinmiş";
    return opening;
  }
  const std::wstring name = FileName(opening.program);
  opening.java = EqualsNoCase(name, L"javaw.exe") || EqualsNoCase(name, L"java.exe");
  if (!opening.java)
    opening.reason = L".jar dosyaları Java ile değil, başka bir programla açılıyor: " + opening.program +
                     L". Yardımcı araç (tools.jar) bu durumda başlamaz.";
  return opening;
}

DatabaseState ClassifyDatabaseFiles(const std::vector<std::wstring>& physical_names, std::wstring_view data_file,
                                    std::wstring_view log_file) {
  if (physical_names.empty()) return DatabaseState::kAbsent;
  const std::wstring data = FoldedPath(data_file), log = FoldedPath(log_file);
  const bool all_target = std::all_of(physical_names.begin(), physical_names.end(), [&](const std::wstring& name) {
    const std::wstring path = FoldedPath(name);
    return !path.empty() && (path == data || path == log);
  });
  return all_target ? DatabaseState::kAttachedFromTarget : DatabaseState::kAttachedFromOther;
}

const wchar_t* DatabaseStateText(DatabaseState state) {
  switch (state) {
    case DatabaseState::kAbsent: return L"veritabanı sunucuda yok";
    case DatabaseState::kAttachedFromTarget: return L"veritabanı hedefteki dosyalardan bağlı";
    default: return L"veritabanı başka dosyalardan bağlı";
  }
}

}  // namespace rules
