#include "platform/launcher.h"

#include <windows.h>

#include <shellapi.h>

#include "app/app.h"
#include "app/callbacks.h"
#include "app/log.h"
#include "platform/files.h"

namespace platform {

void WriteBatchFile(const std::wstring& path, const std::wstring& line) {
  bool lossless = true;
  const std::string bytes = EncodeText(line, CP_OEMCP, &lossless) + "\r\n";
  if (!lossless) {
    throw app::Error(L"Komut satırındaki bazı karakterler (klasör adı gibi) komut dosyasına yazılamıyor: " + line +
                     L"\r\nLütfen yalnızca Türkçe ve İngilizce harfler içeren bir klasör seçiniz");
  }
  WriteFileBytes(path, bytes);
}

void StartBatchHidden(const std::wstring& path, const std::wstring& working_folder) {
  // The result changes nothing: the tool's answer comes only through the files it leaves. It is logged.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", path.c_str(), nullptr, working_folder.empty() ? nullptr : working_folder.c_str(), SW_HIDE));
  if (result <= 32) {
    app::log::Write("wizard", L"Starting " + path + L" failed: ShellExecute " + std::to_wstring(result) + L", error " +
                                  app::log::ErrorText(GetLastError()));
  }
}

HANDLE StartBatchWatched(const std::wstring& path, DWORD* error) {
  SHELLEXECUTEINFOW info{sizeof info};
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = path.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    *error = GetLastError();
    if (*error == 0) *error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  *error = 0;
  if (!info.hProcess) *error = ERROR_GEN_FAILURE;  // started through something that gave no process
  return info.hProcess;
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
  StartBatchHidden(script, folder);
}

}  // namespace platform
