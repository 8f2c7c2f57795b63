#include "platform/launcher.h"

#include <windows.h>

#include <shellapi.h>

#include "app/app.h"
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

void LaunchTool(const std::wstring& command_line) {
  const std::wstring folder = app::ProgramFolder();
  const std::wstring script = folder + L"tools.bat";
  DeleteFileIfExists(script);
  WriteBatchFile(script, command_line);
  StartBatchHidden(script, folder);
}

}  // namespace platform
