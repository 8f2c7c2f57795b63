#include "platform/settings.h"

#include <windows.h>

#include <vector>

#include "app/app.h"
#include "app/log.h"
#include "platform/files.h"

namespace platform {
namespace {
std::wstring g_settings_file;
}

std::wstring SettingsFile() { return g_settings_file.empty() ? app::ExeFolder() + L"VelmoraSetup.ini" : g_settings_file; }

void SetSettingsFile(const std::wstring& path) { g_settings_file = path; }

std::wstring Setting(const std::wstring& section, const std::wstring& key) {
  std::vector<wchar_t> value(2048, L'\0');
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value.data(),
                                           static_cast<DWORD>(value.size()), SettingsFile().c_str());
  std::wstring text(value.data(), n);
  // A password read from the settings is masked in the log from here on, whoever writes it there.
  if (_wcsicmp(key.c_str(), L"Password") == 0) app::log::AddSecret(text);
  return text;
}

std::wstring RequiredSetting(const std::wstring& section, const std::wstring& key) {
  const std::wstring file = SettingsFile();
  if (!FileExists(file)) throw app::Error(L"Ayar dosyası bulunamadı: " + file);
  std::wstring value = Setting(section, key);
  if (value.empty())
    throw app::Error(L"Ayar dosyasında [" + section + L"] bölümünde \"" + key + L"\" değeri yok: " + file);
  return value;
}

}  // namespace platform
