#include "base/dll_search.h"

#include <windows.h>

namespace app {

bool LoadSystemDllsOnly() {
  SetDllDirectoryW(L"");  // the current folder is searched no more
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  return set_default && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace app
