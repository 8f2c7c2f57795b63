#include "rules/tool_command.h"

namespace rules {
namespace {

std::wstring Quoted(const std::wstring& value) {
  std::wstring out = L"\"";
  for (wchar_t c : value) {
    out.push_back(c);
    if (c == L'%') out.push_back(L'%');
  }
  out.push_back(L'"');
  return out;
}

}  // namespace

std::wstring ToolCommandLine(const std::wstring& first, const std::wstring& second) {
  std::wstring line = L"tools.jar " + Quoted(first);
  if (!second.empty()) line += L" " + Quoted(second);
  return line;
}

}  // namespace rules
