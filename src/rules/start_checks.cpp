#include "rules/start_checks.h"

#include "rules/text_rules.h"

namespace rules {
namespace {

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// The path without a "\\?\" or "\\.\" prefix of a long local path.
std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
      IsSlash(path[3]))
    return path.substr(4);
  return path;
}

}  // namespace

std::wstring DriveRoot(const std::wstring& path) {
  const std::wstring rest = WithoutLongPrefix(path);
  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == L':') {
    const wchar_t letter = rest[0] >= L'a' ? static_cast<wchar_t>(rest[0] - L'a' + L'A') : rest[0];
    return std::wstring(1, letter) + L":\\";
  }
  return L"";
}

FolderPlace ProgramFolderPlace(const std::wstring& folder, bool drive_is_remote) {
  // The NT form "\??\UNC\server\share", which some loaders (Wine's) hand on without its "\??\".
  if (StartsWithNoCase(folder, L"UNC\\") || StartsWithNoCase(folder, L"\\??\\UNC\\")) return FolderPlace::kNetworkPath;
  const bool long_form = WithoutLongPrefix(folder).size() != folder.size();
  if (long_form) {
    // \\?\UNC\server\share is the long form of \\server\share.
    if (StartsWithNoCase(WithoutLongPrefix(folder), L"UNC\\") || StartsWithNoCase(WithoutLongPrefix(folder), L"UNC/"))
      return FolderPlace::kNetworkPath;
  } else if (folder.size() >= 2 && IsSlash(folder[0]) && IsSlash(folder[1])) {
    return FolderPlace::kNetworkPath;
  }
  if (!DriveRoot(folder).empty() && drive_is_remote) return FolderPlace::kNetworkDrive;
  return FolderPlace::kLocal;
}

}  // namespace rules
