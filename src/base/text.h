#pragma once
// Text conversions between the program's wide strings and UTF-8 (files, the log, exception texts).
#include <string>

namespace app {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace app
