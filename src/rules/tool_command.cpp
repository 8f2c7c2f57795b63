#include "rules/tool_command.h"

#include "rules/batch_text.h"

namespace rules {

std::wstring ToolCommandLine(const std::wstring& first, const std::wstring& second) {
  std::wstring line = L"tools.jar " + QuotedBatchValue(first);
  if (!second.empty()) line += L" " + QuotedBatchValue(second);
  return line;
}

}  // namespace rules
