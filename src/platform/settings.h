#pragma once
// Settings of the program: "VelmoraSetup.ini" beside the exe, shipped with it.
//   [Database] Login=…  Password=…          the application's SQL login
//   [Download] Host=…   Sha256X64=…  Sha256I586=…   the download server and optional package pins
//              Publisher=…  PublisherThumbprints=…  MaxPackageMB=…   who signs the package's code, its size
#include <string>

namespace platform {

std::wstring SettingsFile();  // the exe's folder + "VelmoraSetup.ini" (tests may point it elsewhere)
void SetSettingsFile(const std::wstring& path);

// The value, or empty when the file, the section or the key is missing.
std::wstring Setting(const std::wstring& section, const std::wstring& key);

// The value; a missing file or value raises an app::Error that names them in Turkish.
std::wstring RequiredSetting(const std::wstring& section, const std::wstring& key);

}  // namespace platform
