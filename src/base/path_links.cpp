#include "base/path_links.h"

#include <windows.h>

namespace app {
namespace {
LinkProbe g_link_probe = nullptr;
}  // namespace

void SetLinkProbeForTests(LinkProbe probe) { g_link_probe = probe; }

std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

LinkOnPath FirstLinkOnPath(const std::wstring& path, bool missing_ends_walk) {
  std::wstring full = WithoutTrailingSlash(path);
  for (wchar_t& c : full)
    if (c == L'/') c = L'\\';
  // "C:\" first, then each folder below it; a share (\\server\share) starts after its name.
  size_t at = full.find(L'\\');
  if (full.rfind(L"\\\\", 0) == 0) at = full.find(L'\\', full.find(L'\\', 2) + 1);
  if (at == std::wstring::npos || at < 2 || (full.rfind(L"\\\\", 0) != 0 && full[1] != L':'))
    return {full, L"not a full path"};
  for (;;) {
    const size_t next = full.find(L'\\', at + 1);
    std::wstring part = full.substr(0, next == std::wstring::npos ? std::wstring::npos : next);
    if (part.size() == 2 && part[1] == L':') part += L'\\';
    HANDLE item = CreateFileW(part.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = item != INVALID_HANDLE_VALUE && GetFileInformationByHandle(item, &info);
    const DWORD error = read ? 0 : GetLastError();
    if (item != INVALID_HANDLE_VALUE) CloseHandle(item);
    if (!read && missing_ends_walk && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return {};
    if (!read) return {part, L"cannot be looked at as itself (error " + std::to_wstring(error) + L")"};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || (g_link_probe && g_link_probe(part)))
      return {part, L"a reparse point (a junction, mount point or symbolic link)"};
    if (next == std::wstring::npos || next + 1 >= full.size()) return {};
    at = next;
  }
}

}  // namespace app
