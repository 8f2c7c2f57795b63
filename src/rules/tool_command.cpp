#include "rules/tool_command.h"

#include "rules/batch_text.h"

namespace rules {

std::wstring ToolCommandLine(const std::wstring& first, const std::wstring& second) {
  std::wstring line = QuotedBatchValue(first);
  if (!second.empty()) line += L" " + QuotedBatchValue(second);
  return line;
}

std::wstring ToolBatchLine(const std::wstring& jar_path, const std::wstring& arguments) {
  return QuotedBatchValue(jar_path) + L" " + arguments;
}

}  // namespace rules
