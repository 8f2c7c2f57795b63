#include "rules/data_folder_rules.h"

#include "rules/text_rules.h"

namespace rules {
namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The text folded for matching: case and the Turkish letters that English keyboards lack (ı, İ, ş, ğ, ç,
// ö, ü) as their plain Latin letters, so "İşletim sistemi hatası" and "ISLETIM SISTEMI HATASI" match.
std::wstring Folded(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    c = FoldLetter(c);
    switch (c) {
      case L'ı': c = L'i'; break;
      case L'ş': c = L's'; break;
      case L'ğ': c = L'g'; break;
      case L'ç': case L'Ç': c = L'c'; break;
      case L'ö': case L'Ö': c = L'o'; break;
      case L'ü': case L'Ü': c = L'u'; break;
      default: break;
    }
    out.push_back(c);
  }
  return out;
}

// The number that starts at `at` after blanks and an optional quote; -1 when there is none.
long NumberAt(const std::wstring& text, size_t at) {
  while (at < text.size() && (text[at] == L' ' || text[at] == L'\'' || text[at] == L'"' || text[at] == L'=')) ++at;
  if (at >= text.size() || !IsDigit(text[at])) return -1;
  long number = 0;
  for (; at < text.size() && IsDigit(text[at]) && number < 100000; ++at) number = number * 10 + (text[at] - L'0');
  return number;
}

bool IsAccessError(long number) { return number == 5 || number == 3; }

std::wstring Normalized(const std::wstring& path) {
  std::wstring out = path;
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  while (out.size() > 1 && out.back() == L'\\') out.pop_back();
  return out;
}

bool LooksLikePath(const std::wstring& text) {
  return (text.size() >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/')) ||
         (text.size() >= 3 && text[0] == L'\\' && text[1] == L'\\');
}

}  // namespace

std::wstring SqlServiceName(const std::wstring& instance) {
  if (instance.empty() || EqualsNoCase(instance, L"MSSQLSERVER")) return L"MSSQLSERVER";
  return L"MSSQL$" + instance;
}

std::wstring SqlServiceAccount(const std::wstring& instance, const std::wstring& configured_account) {
  const std::wstring account(TrimBlanks(configured_account));
  if (account.empty()) return L"NT SERVICE\\" + SqlServiceName(instance);
  if (EqualsNoCase(account, L"LocalSystem") || EqualsNoCase(account, L".\\LocalSystem")) return L"NT AUTHORITY\\SYSTEM";
  if (StartsWithNoCase(account, L".\\")) return account.substr(2);
  return account;
}

bool IsInsideFolder(const std::wstring& path, const std::wstring& folder) {
  const std::wstring base = Normalized(folder) + L"\\";
  const std::wstring item = Normalized(path);
  return base.size() > 1 && item.size() > base.size() && StartsWithNoCase(item, base);
}

std::wstring NumberedFileName(const std::wstring& file_name, int n) {
  if (n <= 1) return file_name;
  const size_t dot = file_name.find_last_of(L'.');
  const std::wstring suffix = L"-" + std::to_wstring(n);
  if (dot == std::wstring::npos || dot == 0) return file_name + suffix;
  return file_name.substr(0, dot) + suffix + file_name.substr(dot);
}

bool IsFileAccessMessage(const std::wstring& message) {
  const std::wstring text = Folded(message);
  // "... operating system error 5(Access is denied.)", "... failed with the operating system error 3(...)",
  // "isletim sistemi hatasi 5(Erisim engellendi.)": the number follows the phrase.
  for (const wchar_t* phrase : {L"operating system error", L"isletim sistemi hatasi"}) {
    const std::wstring p = phrase;
    for (size_t at = text.find(p); at != std::wstring::npos; at = text.find(p, at + 1))
      if (IsAccessError(NumberAt(text, at + p.size()))) return true;
  }
  // Message 3634: "The operating system returned the error '5(Access is denied.)' while attempting ...";
  // its Turkish form quotes the number after naming the operating system: "'5(".
  for (const wchar_t* phrase : {L"operating system returned the error", L"isletim sistemi"}) {
    const std::wstring p = phrase;
    for (size_t at = text.find(p); at != std::wstring::npos; at = text.find(p, at + 1)) {
      for (size_t q = text.find(L'\'', at + p.size()); q != std::wstring::npos; q = text.find(L'\'', q + 1)) {
        const size_t digits = q + 1;
        size_t end = digits;
        while (end < text.size() && IsDigit(text[end])) ++end;
        if (end > digits && end < text.size() && text[end] == L'(' && IsAccessError(NumberAt(text, digits)))
          return true;
      }
    }
  }
  return false;
}

std::optional<std::wstring> FileAccessText(const std::wstring& message, const std::wstring& fallback_path) {
  if (!IsFileAccessMessage(message)) return std::nullopt;
  std::wstring path = fallback_path;
  for (size_t open = message.find_first_of(L"'\""); open != std::wstring::npos;
       open = message.find_first_of(L"'\"", open + 1)) {
    const size_t close = message.find(message[open], open + 1);
    if (close == std::wstring::npos) break;
    const std::wstring quoted = message.substr(open + 1, close - open - 1);
    if (LooksLikePath(quoted)) {
      path = quoted;
      break;
    }
  }
  return L"SQL Server bu dosyaya erişemiyor: " + path;
}

}  // namespace rules
