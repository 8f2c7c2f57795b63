// The reference for the download figure: a bare synchronous WinHTTP GET that streams the body to a file.
//   minimal_download URL FILE
// Prints "elapsed_ms bytes peak_working_set working_set_before" and exits 0 when the whole body came.
#include "measure.h"
#include <windows.h>

#include <psapi.h>
#include <winhttp.h>

#include <cstdio>
#include <vector>

namespace {



int Fail(const char* what) {
  fprintf(stderr, "minimal_download: %s failed (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: minimal_download URL FILE\n");
    return 2;
  }
  URL_COMPONENTSW parts{sizeof parts};
  wchar_t host[256] = {}, path[2048] = {};
  parts.lpszHostName = host, parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path, parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(argv[1], 0, 0, &parts)) return Fail("WinHttpCrackUrl");
  const SIZE_T before = Memory().WorkingSetSize;
  const double started = Now();

  HINTERNET session = WinHttpOpen(L"minimal", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  if (!session) return Fail("WinHttpOpen");
  HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
  if (!connection) return Fail("WinHttpConnect");
  HINTERNET request = WinHttpOpenRequest(connection, L"GET", path, nullptr, nullptr, nullptr, 0);
  if (!request) return Fail("WinHttpOpenRequest");
  if (!WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0)) return Fail("WinHttpSendRequest");
  if (!WinHttpReceiveResponse(request, nullptr)) return Fail("WinHttpReceiveResponse");
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size, nullptr);
  if (status != 200) {
    fprintf(stderr, "minimal_download: HTTP %lu\n", status);
    return 1;
  }
  HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("CreateFileW");
  std::vector<char> buffer(64 * 1024);
  unsigned long long total = 0;
  for (;;) {
    DWORD got = 0, written = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) return Fail("WinHttpReadData");
    if (got == 0) break;
    if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) return Fail("WriteFile");
    total += got;
  }
  CloseHandle(file);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  const double elapsed = Now() - started;
  printf("%.1f %llu %llu %llu\n", elapsed, total, static_cast<unsigned long long>(Memory().PeakWorkingSetSize),
         static_cast<unsigned long long>(before));
  return 0;
}
