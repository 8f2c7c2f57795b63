#pragma once
// The companion tool's command lines, as they are written into the launcher script.
#include <string>

namespace rules {

// "tools.jar" + blank + "first" in double quotes, and, when second is not empty, a blank and "second" in
// double quotes. A '%' is written as "%%" so that cmd hands it on unchanged. Both values must be free of
// a rules::QuotedValueFault (the callers check them, with the code page, before they come here).
std::wstring ToolCommandLine(const std::wstring& first, const std::wstring& second = L"");

}  // namespace rules
