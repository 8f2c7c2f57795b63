// Machine inspection: the system report and the requirements page.
#include "app/app.h"
#include "wizard/setup_window.h"

void Tfrmsetup::ReadSystemReport() {
  // Launching the companion tool and reading its report come with the inspection work.
}

void Tfrmsetup::ShowSystemInfo() {
  app::MemoClear(edsistembilgi);
  ReadSystemReport();
  app::MemoClear(edyazilimbilgileri);
}

bool Tfrmsetup::IsWow64() {
  HMODULE kernel = LoadLibraryW(L"kernel32.dll");
  if (!kernel) throw app::Error(L"kernel32.dll yüklenemedi");
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  const auto is_wow64_process =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  if (!is_wow64_process) {
    FreeLibrary(kernel);
    return false;
  }
  BOOL flag = FALSE;
  if (!is_wow64_process(GetCurrentProcess(), &flag)) {
    const DWORD error = GetLastError();
    FreeLibrary(kernel);
    throw app::Error(L"IsWow64Process başarısız oldu (hata " + std::to_wstring(error) + L")");
  }
  FreeLibrary(kernel);
  return flag != FALSE;
}

void Tfrmsetup::GetWindowsBitness(std::wstring& bits) { bits = GetWindowsBitness(); }

std::wstring Tfrmsetup::GetWindowsBitness() {
#ifdef _WIN64
  // A 64-bit build runs only on a 64-bit system.
  return L"64";
#else
  return IsWow64() ? L"64" : L"32";
#endif
}
