#include "app/crash_guard.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/exit_codes.h"
#include "app/run_record.h"
#include "base/error.h"
#include "base/log.h"

namespace app {
namespace {

std::atomic<RunRecord*> g_record{nullptr};
std::atomic<DWORD> g_ending_thread{0};

// How long the last lines may wait for the log's lock: the thread that crashed may hold it for good.
constexpr unsigned long kLogWaitMs = 2000;

[[noreturn]] void EndNow(const std::wstring& reason) {
  // One thread ends the process. Another one that fails meanwhile waits for that; the same thread
  // failing again inside these lines ends the process at once.
  const DWORD me = GetCurrentThreadId();
  DWORD first = 0;
  if (!g_ending_thread.compare_exchange_strong(first, me)) {
    if (first == me) TerminateProcess(GetCurrentProcess(), exit_code::kUnexpected);
    for (;;) Sleep(INFINITE);
  }
  log::WriteIfFree("wizard", L"Unexpected end: " + reason, kLogWaitMs);
  if (RunRecord* record = g_record.load()) {
    record->StopRun(Stop::kUnexpected, reason);
    log::WriteIfFree("wizard", OutcomeLine(*record, exit_code::kUnexpected), kLogWaitMs);
  }
  // No unwinding, no DLL detach and no atexit: the process state cannot be trusted any more.
  TerminateProcess(GetCurrentProcess(), exit_code::kUnexpected);
  for (;;) Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* fault = info ? info->ExceptionRecord : nullptr;
  wchar_t reason[128];
  std::swprintf(reason, 128, L"the program crashed (exception 0x%08lX at %p, thread %lu)",
                fault ? static_cast<unsigned long>(fault->ExceptionCode) : 0ul,
                fault ? fault->ExceptionAddress : nullptr, static_cast<unsigned long>(GetCurrentThreadId()));
  EndNow(reason);
}

void OnTerminate() {
  std::wstring reason = L"an error that nothing caught";
  if (const std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      reason += L": " + CurrentExceptionMessage();
    }
  }
  EndNow(reason);
}

void OnAbort(int) { EndNow(L"the program was aborted"); }

// A 32-bit program on 64-bit Windows 7 loses an exception raised inside a window callback that the
// kernel dispatched (WM_CREATE, WM_SIZE, WM_DPICHANGED...): Windows swallows it on the way back and the
// run goes on broken. Where Windows has the switch (Windows 7 SP1 and later; asked for by name), the
// callback filter is turned off, so that such a fault reaches the filter above like any other.
void LetCallbackFaultsThrough() {
  using GetPolicyFn = BOOL(WINAPI*)(LPDWORD);
  using SetPolicyFn = BOOL(WINAPI*)(DWORD);
  constexpr DWORD kCallbackFilterEnabled = 0x1;  // PROCESS_CALLBACK_FILTER_ENABLED
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto get_policy = reinterpret_cast<GetPolicyFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessUserModeExceptionPolicy")));
  const auto set_policy = reinterpret_cast<SetPolicyFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessUserModeExceptionPolicy")));
  DWORD flags = 0;
  if (get_policy && set_policy && get_policy(&flags)) set_policy(flags & ~kCallbackFilterEnabled);
}

}  // namespace

void GuardTheRun(RunRecord* record) {
  g_record.store(record);
  static bool installed = false;
  if (!installed) {
    installed = true;
    SetUnhandledExceptionFilter(&OnUnhandledException);
    LetCallbackFaultsThrough();
    std::set_terminate(&OnTerminate);
    // abort() first tells "abnormal program termination" in a box in a windowed program; to stderr
    // (which it does not have) instead, then our handler ends the run.
    _set_error_mode(_OUT_TO_STDERR);
    std::signal(SIGABRT, &OnAbort);
  }
  if (record && record->unattended) {
    const UINT mode = SetErrorMode(0);
    SetErrorMode(mode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Windows' error reporting shows no window for this process either (asked for by name: older
    // kernels lack it).
    using WerSetFlagsFn = HRESULT(WINAPI*)(DWORD);
    const auto wer_set_flags = reinterpret_cast<WerSetFlagsFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WerSetFlags")));
    constexpr DWORD kNoUi = 0x20;  // WER_FAULT_REPORTING_NO_UI
    if (wer_set_flags) wer_set_flags(kNoUi);
  }
}

}  // namespace app
