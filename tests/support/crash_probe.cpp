// A windowed program with the wizard's crash guard that then fails on purpose, the way the wizard never
// should: crash_probe.exe <how> <log file>. <how> is "fault" (an access violation on the main thread),
// "thread" (one on a second thread), "throw" (an exception that nothing catches) or "abort".
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/crash_guard.h"
#include "app/run_record.h"
#include "base/log.h"

namespace {

// Read from a volatile, so that the compiler cannot see the address is 0 (and put a trap there instead).
volatile uintptr_t g_nowhere = 0;

void Fault() { *reinterpret_cast<volatile int*>(g_nowhere) = 1; }

DWORD WINAPI FaultingThread(LPVOID) {
  Fault();
  return 0;
}

// Called through a pointer so that the compiler cannot see the throw end the program.
void Throw() { throw std::runtime_error("probe: nobody catches this"); }
void (*volatile g_throw)() = &Throw;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 3) return 2;
  const std::wstring how = arguments[1];
  app::log::Open(arguments[2]);
  static app::RunRecord record;
  record.unattended = true;
  app::GuardTheRun(&record);
  app::log::Write("wizard", L"probe: " + how);
  if (how == L"fault") Fault();
  if (how == L"thread") {
    HANDLE thread = CreateThread(nullptr, 0, &FaultingThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 30000);
  }
  if (how == L"throw") g_throw();
  if (how == L"abort") std::abort();
  app::log::Write("wizard", L"probe: still running");
  return 3;
}
