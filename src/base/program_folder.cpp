#include "base/program_folder.h"

#include <windows.h>

#include <vector>

namespace app {
namespace {

std::wstring g_program_folder;

}  // namespace

std::wstring ExeFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      return path.substr(0, path.find_last_of(L"\\/") + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ProgramFolder() {
  if (g_program_folder.empty()) return ExeFolder();
  return g_program_folder;
}

void SetProgramFolder(const std::wstring& folder) {
  g_program_folder = folder;
  if (!g_program_folder.empty() && g_program_folder.back() != L'\\') g_program_folder.push_back(L'\\');
}

}  // namespace app
