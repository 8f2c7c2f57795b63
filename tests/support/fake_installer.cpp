// Stand-in for the Java runtime installer in the download tests: it records that it ran by writing
// "installer_ran.txt" beside itself (its command line, then a line "cwd=" and the folder it was started in,
// UTF-8), and ends.
#include <windows.h>

#include <string>

int main() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.resize(folder.rfind(L'\\') + 1);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::wstring line = std::wstring(GetCommandLineW()) + L"\r\ncwd=" + cwd;
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
  HANDLE file = CreateFileW((folder + L"installer_ran.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // In the demo run it also does what the real runtime's installer does for the wizard: the Java folder.
  if (GetEnvironmentVariableW(L"VELMORA_DEMO_JAVA", nullptr, 0) > 0) CreateDirectoryW(L"C:\\Program Files\\Java", nullptr);
  return 0;
}
