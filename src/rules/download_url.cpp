#include "rules/download_url.h"

namespace rules {
namespace {

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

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

}  // namespace rules
