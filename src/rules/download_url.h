#pragma once
// The address of a runtime package on the download server.
#include <string>

namespace rules {

// "http://" + host + "/download/Kurulumlar/Setup/" + package. A host given with its scheme
// ("https://files.example", "http://files.example:8080") keeps it, so HTTPS is chosen by writing it;
// a trailing "/" of the host is dropped.
std::wstring PackageUrl(std::wstring host, const std::wstring& package);

// Whether the address goes over plain HTTP, where nothing vouches for who answers.
bool IsPlainHttp(const std::wstring& url);

// Whether a pin setting holds a SHA-256 digest: 64 hex digits in any case, blanks around allowed.
bool IsSha256Text(const std::wstring& text);

}  // namespace rules
