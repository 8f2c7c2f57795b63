#pragma once
// Settings of the program: "VelmoraSetup.ini" beside the exe, shipped with it.
//   [Database] Login=…  Password=…          the application's SQL login
//   [Download] Host=…   Sha256X64=…  Sha256I586=…   the download server and optional package pins
//              Publisher=…  PublisherThumbprints=…  MaxPackageMB=…   who signs the package's code, its size
//   [Inspection] ReportWaitSeconds=…        the longest wait for the companion tool's report
// People edit it, so it is read by our own INI reader (rules/ini_text.h), not by the profile functions:
// UTF-8 with or without its byte-order mark, UTF-16 with it, or the ANSI code page.
#include <string>

#include "rules/ini_text.h"

namespace platform {

std::wstring SettingsFile();  // the exe's folder + "VelmoraSetup.ini" (tests may point it elsewhere)
void SetSettingsFile(const std::wstring& path);

// The value, or empty when the file, the section or the key is missing, or the file cannot be read (the
// log says why). A key given twice: the first one, and the log says so.
std::wstring Setting(const std::wstring& section, const std::wstring& key);

// The value; a missing or unreadable file or a missing value raises a velmora::Failure that names them in
// Turkish.
std::wstring RequiredSetting(const std::wstring& section, const std::wstring& key);

// [Inspection] ReportWaitSeconds: how long the wizard waits at most for the companion tool's report
// (system.ini) while the tool runs. kDefaultReportWaitSeconds when the value is missing; a value that is
// not a whole number from kMinReportWaitSeconds to kMaxReportWaitSeconds is logged and the default used.
inline constexpr unsigned kDefaultReportWaitSeconds = 120;
inline constexpr unsigned kMinReportWaitSeconds = 10;
inline constexpr unsigned kMaxReportWaitSeconds = 3600;
unsigned ReportWaitSeconds();

// An INI file a person writes (the settings, an answer file), read at most rules::kMaxIniBytes (+1, to
// tell a larger one); bytes that are not UTF-8 are read in the machine's ANSI code page. A file that
// cannot be opened comes back with its error set.
rules::IniFile ReadIniFile(const std::wstring& path);

}  // namespace platform
