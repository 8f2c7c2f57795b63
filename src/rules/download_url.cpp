#include "rules/download_url.h"

#include "rules/text_rules.h"

namespace rules {

std::wstring PackageUrl(std::wstring host, const std::wstring& package) {
  while (!host.empty() && (host.back() == L'/' || host.back() == L' ')) host.pop_back();
  while (!host.empty() && host.front() == L' ') host.erase(host.begin());
  if (StartsWithNoCase(host, L"https://"))
    host = L"https://" + host.substr(8);
  else if (StartsWithNoCase(host, L"http://"))
    host = L"http://" + host.substr(7);
  else
    host = L"http://" + host;
  return host + L"/download/Kurulumlar/Setup/" + package;
}

bool IsPlainHttp(const std::wstring& url) { return StartsWithNoCase(url, L"http://"); }

bool IsSha256Text(const std::wstring& text) {
  size_t first = text.find_first_not_of(L" \t"), digits = 0;
  if (first == std::wstring::npos) return false;
  const size_t last = text.find_last_not_of(L" \t");
  for (size_t i = first; i <= last; ++i) {
    const wchar_t c = text[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
    ++digits;
  }
  return digits == 64;
}

}  // namespace rules
