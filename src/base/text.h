#pragma once
// Text conversions between the program's wide strings and bytes: UTF-8 (files, the log, exception texts)
// and any other code page (the ANSI and OEM code pages of cmd, of response files and of settings).
#include <string>
#include <string_view>

namespace app {

// Bytes in the given code page (CP_ACP, CP_OEMCP, CP_UTF8...) as text.
std::wstring DecodeText(std::string_view bytes, unsigned code_page);
// Text in the given code page; *lossless (when given) turns false when a character has no form there.
std::string EncodeText(const std::wstring& text, unsigned code_page, bool* lossless = nullptr);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace app
