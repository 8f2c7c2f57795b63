#pragma once
// The companion tool's command lines, as they are written into the launcher script (tools.bat).
#include <string>

namespace rules {

// The arguments the companion tool is given: "first" in double quotes and, when second is not empty, a
// blank and "second" in double quotes. A '%' is written as "%%" so that cmd hands it on unchanged. Both
// values must be free of a rules::QuotedValueFault (the callers check them, with the code page, before they
// come here). This is the part of the line after the tool's path; ToolBatchLine puts the path before it.
std::wstring ToolCommandLine(const std::wstring& first, const std::wstring& second = L"");

// The whole line of tools.bat: the full path of tools.jar in double quotes, a blank and the arguments
// (ToolCommandLine), e.g. "C:\Velmora Kurulum\tools.jar" "sistemgereksinim". Named by its full path, cmd
// never looks for tools.jar in its working folder or on the search path. The path must be free of a
// rules::QuotedValueFault and hold at most one '%' (cmd would read two as a variable: it is refused
// before it comes here); a single '%' is written as "%%".
std::wstring ToolBatchLine(const std::wstring& jar_path, const std::wstring& arguments);

}  // namespace rules
