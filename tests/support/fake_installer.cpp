// Stand-in for the Java runtime installer in the download tests: it records that it ran by writing
// "installer_ran.txt" beside itself (its command line, then a line "cwd=" and the folder it was started in,
// UTF-8), and ends. What a test may tell it through the environment, which java.bat's cmd hands on:
// - VELMORA_FAKE_INSTALLER_EXIT=<n>: it ends with exit code n (0 otherwise);
// - VELMORA_FAKE_INSTALLER_LINGER=<file>: before it ends it starts a helper (itself, with "--linger"),
//   as the real installer hands its work to helpers; the helper writes "helper_started.txt" beside
//   itself and runs until <file> exists (at most five minutes).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

bool WriteUtf8(const std::wstring& path, const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return true;
}

int Linger(const std::wstring& folder) {
  WriteUtf8(folder + L"helper_started.txt", L"started");
  const std::wstring release = Env(L"VELMORA_FAKE_INSTALLER_LINGER");
  for (int i = 0; i < 3000 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  return 0;
}

}  // namespace

int main() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring exe(path, n);
  std::wstring folder = exe;
  folder.resize(folder.rfind(L'\\') + 1);
  const std::wstring command_line = GetCommandLineW();
  if (command_line.find(L" --linger") != std::wstring::npos) return Linger(folder);

  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  if (!WriteUtf8(folder + L"installer_ran.txt", command_line + L"\r\ncwd=" + cwd)) return 1;
  // In the demo run it also does what the real runtime's installer does for the wizard: the Java folder.
  if (GetEnvironmentVariableW(L"VELMORA_DEMO_JAVA", nullptr, 0) > 0) CreateDirectoryW(L"C:\\Program Files\\Java", nullptr);
  if (!Env(L"VELMORA_FAKE_INSTALLER_LINGER").empty()) {
    std::wstring helper = L"\"" + exe + L"\" --linger";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), helper.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
      return 2;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  const std::wstring code = Env(L"VELMORA_FAKE_INSTALLER_EXIT");
  return code.empty() ? 0 : static_cast<int>(wcstoul(code.c_str(), nullptr, 10));
}
