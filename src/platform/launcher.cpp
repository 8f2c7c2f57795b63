#include "platform/launcher.h"

#include <windows.h>

#include <algorithm>

#include "base/callbacks.h"
#include "base/error.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "rules/batch_text.h"

namespace platform {

void WriteBatchFile(const std::wstring& path, const std::wstring& line) {
  bool lossless = true;
  const std::string bytes = EncodeText(line, CP_OEMCP, &lossless) + "\r\n";
  if (!lossless) {
    throw velmora::Failure(L"Komut satırındaki bazı karakterler (klasör adı gibi) komut dosyasına yazılamıyor: " + line +
                     L"\r\nLütfen yalnızca Türkçe ve İngilizce harfler içeren bir klasör seçiniz");
  }
  WriteFileBytes(path, bytes);
}

void CheckBatchValue(const std::wstring& value, const std::wstring& what, bool bare_switches) {
  const rules::BatchFault fault = bare_switches ? rules::BareSwitchesFault(value) : rules::QuotedValueFault(value);
  if (fault != rules::BatchFault::kNone) {
    app::log::Write("wizard", L"Refused for a batch line: " + what + L": " + rules::FaultText(fault));
    throw velmora::Failure(what + L" komut dosyasına güvenle yazılamıyor, çünkü " + rules::FaultText(fault) + L": " + value);
  }
  bool lossless = true;
  EncodeText(value, CP_OEMCP, &lossless);
  if (!lossless) {
    app::log::Write("wizard", L"Refused for a batch line: " + what + L": not in OEM code page " +
                                  std::to_wstring(GetOEMCP()));
    throw velmora::Failure(what + L" bu bilgisayarın komut satırı kod sayfasıyla (" + std::to_wstring(GetOEMCP()) +
                     L") yazılamayan karakterler içeriyor: " + value +
                     L"\r\nLütfen yalnızca Türkçe ve İngilizce harfler kullanınız");
  }
}

std::wstring BatchCommandLine(const std::wstring& path) {
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(system, n) : std::wstring(L"C:\\Windows\\System32");
  return L"\"" + folder + L"\\cmd.exe\" /d /v:off /c \"\"" + path + L"\"\"";
}

HANDLE StartBatch(const std::wstring& path, const std::wstring& working_folder, DWORD* error) {
  // cmd expands %name% on its own command line, where "%%" does not escape it.
  if (rules::QuotedValueFault(path) != rules::BatchFault::kNone ||
      std::count(path.begin(), path.end(), L'%') > 1) {
    *error = ERROR_BAD_PATHNAME;
    return nullptr;
  }
  std::wstring command = BatchCommandLine(path);
  const std::wstring application = command.substr(1, command.find(L'"', 1) - 1);
  STARTUPINFOW startup{sizeof startup};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &process)) {
    *error = GetLastError();
    if (*error == 0) *error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  CloseHandle(process.hThread);
  *error = 0;
  return process.hProcess;
}

namespace {

struct Held {
  HANDLE process;
  std::vector<HANDLE> handles;
};

DWORD WINAPI HoldThread(LPVOID parameter) {
  app::CallbackBoundary("launcher.hold", [&] {
    auto* held = static_cast<Held*>(parameter);
    WaitForSingleObject(held->process, INFINITE);
    for (HANDLE h : held->handles) CloseHandle(h);
    CloseHandle(held->process);
    delete held;
  });
  return 0;
}

}  // namespace

void HoldUntilExit(HANDLE process, std::vector<HANDLE> handles) {
  auto* held = new Held{process, std::move(handles)};
  HANDLE thread = CreateThread(nullptr, 64 * 1024, &HoldThread, held, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // Without a thread the handles stay open until the program ends, which keeps the files locked longer.
  delete held;
}

void LaunchTool(const std::wstring& command_line) {
  const std::wstring folder = app::ProgramFolder();
  const std::wstring script = folder + L"tools.bat";
  DeleteFileIfExists(script);
  WriteBatchFile(script, command_line);
  // The result changes nothing: the tool's answer comes only through the files it leaves. It is logged.
  DWORD error = 0;
  if (HANDLE process = StartBatch(script, folder, &error)) {
    CloseHandle(process);
  } else {
    app::log::Write("wizard", L"Starting " + script + L" failed: " + app::log::ErrorText(error));
  }
}

}  // namespace platform
