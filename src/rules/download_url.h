#pragma once
// The address of a runtime package on the download server.
#include <string>

namespace rules {

// "http://" + host + "/download/Kurulumlar/Setup/" + package. A host given with its scheme
// ("https://files.example", "http://files.example:8080") keeps it, so HTTPS is chosen by writing it;
// a trailing "/" of the host is dropped.
std::wstring PackageUrl(std::wstring host, const std::wstring& package);

}  // namespace rules
