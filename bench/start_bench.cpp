// Start-to-painted time of two GUI programs, measured in turn (A B A B ...):
//   start_bench RUNS EXE_A CLASS_A EXE_B CLASS_B
// One run: CreateProcess, then poll until a top-level window of the given class that belongs to the new
// process is visible, answers a WM_NULL round-trip and has no update region left (it has painted).
// The process is then ended. Prints "a_median_ms b_median_ms ratio" where ratio is the median of the
// pairwise ratios A/B. Exits 1 when a program does not start or show its window within 30 s.
#include "measure.h"
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search {
  DWORD pid;
  const wchar_t* cls;
  HWND found;
};

BOOL CALLBACK FindWindowOf(HWND hwnd, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->pid) return TRUE;
  wchar_t cls[128] = {};
  GetClassNameW(hwnd, cls, 128);
  if (wcscmp(cls, search->cls) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}


// Milliseconds from CreateProcess to the painted window; a negative value on failure.
double TimeStart(const std::wstring& exe, const wchar_t* cls) {
  std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/") + 1);
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  const double started = Now();
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    fwprintf(stderr, L"cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
    return -1;
  }
  double elapsed = -1;
  while (Now() - started < 30000) {
    Search search{pi.dwProcessId, cls, nullptr};
    EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&search));
    if (search.found && IsWindowVisible(search.found)) {
      DWORD_PTR result = 0;
      if (SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) &&
          !GetUpdateRect(search.found, nullptr, FALSE)) {
        elapsed = Now() - started;
        break;
      }
    }
    if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) {
      fwprintf(stderr, L"%ls ended before its window was painted\n", exe.c_str());
      break;
    }
  }
  if (elapsed < 0 && Now() - started >= 30000) fwprintf(stderr, L"%ls showed no painted window in 30 s\n", exe.c_str());
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return elapsed;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    fwprintf(stderr, L"usage: start_bench RUNS EXE_A CLASS_A EXE_B CLASS_B\n");
    return 2;
  }
  const int runs = _wtoi(argv[1]);
  // One start of each, not counted: loads the programs and Wine's DLLs into the file cache.
  if (TimeStart(argv[2], argv[3]) < 0 || TimeStart(argv[4], argv[5]) < 0) return 1;
  std::vector<double> a, b, ratios;
  for (int i = 0; i < runs; ++i) {
    const double ta = TimeStart(argv[2], argv[3]);
    const double tb = TimeStart(argv[4], argv[5]);
    if (ta < 0 || tb < 0) return 1;
    a.push_back(ta), b.push_back(tb), ratios.push_back(ta / tb);
  }
  wprintf(L"%.1f %.1f %.3f\n", Median(a), Median(b), Median(ratios));
  return 0;
}
