// Loads a DLL by name the way a system DLL does on the program's behalf, with or without the program's
// narrowed DLL search: dll_probe.exe <narrow|plain> <name>. Exit code 0: nothing was loaded; 4: a DLL of
// that name was found and loaded.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "base/dll_search.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 3) return 2;
  if (std::wstring(arguments[1]) == L"narrow" && !app::LoadSystemDllsOnly()) return 3;
  return LoadLibraryW(arguments[2]) ? 4 : 0;
}
