#include "platform/settings.h"

#include <windows.h>

#include "base/error.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "rules/numbers.h"
#include "rules/text_rules.h"

namespace platform {
namespace {

std::wstring g_settings_file;

// The value from a read file; the log hears of a file that could not be read and of a repeated key.
std::wstring Lookup(const rules::IniFile& settings, const std::wstring& file, const std::wstring& section,
                    const std::wstring& key) {
  if (!settings.error.empty()) {
    app::log::Write("wizard", L"Settings file not read: " + file + L": " + settings.error);
    return L"";
  }
  const rules::IniEntry* entry = settings.Find(section, key);
  if (!entry) return L"";
  if (settings.HasProblem(rules::IniProblem::Kind::kDuplicateKey, section, key))
    app::log::Write("wizard", L"Settings: [" + section + L"] " + key + L" is given more than once; line " +
                                  std::to_wstring(entry->line) + L" is used");
  // A password read from the settings is masked in the log from here on, whoever writes it there.
  if (rules::EqualsNoCase(key, L"Password")) app::log::AddSecret(entry->value);
  return entry->value;
}

}  // namespace

std::wstring SettingsFile() { return g_settings_file.empty() ? app::ExeFolder() + L"VelmoraSetup.ini" : g_settings_file; }

void SetSettingsFile(const std::wstring& path) { g_settings_file = path; }

rules::IniFile ReadIniFile(const std::wstring& path) {
  std::string bytes;
  try {
    bytes = ReadFileBytes(path, rules::kMaxIniBytes + 1);
  } catch (const velmora::Failure&) {  // the log has the Windows error
    rules::IniFile unread;
    unread.error = L"dosya açılamadı veya okunamadı";
    return unread;
  }
  return rules::ReadIniBytes(bytes, [](std::string_view ansi) { return DecodeText(ansi, CP_ACP); });
}

std::wstring Setting(const std::wstring& section, const std::wstring& key) {
  const std::wstring file = SettingsFile();
  if (!FileExists(file)) return L"";
  return Lookup(ReadIniFile(file), file, section, key);
}

std::wstring RequiredSetting(const std::wstring& section, const std::wstring& key) {
  const std::wstring file = SettingsFile();
  if (!FileExists(file)) throw velmora::Failure(L"Ayar dosyası bulunamadı: " + file);
  const rules::IniFile settings = ReadIniFile(file);
  if (!settings.error.empty()) throw velmora::Failure(L"Ayar dosyası okunamadı: " + file + L": " + settings.error);
  std::wstring value = Lookup(settings, file, section, key);
  if (value.empty())
    throw velmora::Failure(L"Ayar dosyasında [" + section + L"] bölümünde \"" + key + L"\" değeri yok: " + file);
  return value;
}

unsigned ReportWaitSeconds() {
  const std::wstring text = Setting(L"Inspection", L"ReportWaitSeconds");
  if (text.empty()) return kDefaultReportWaitSeconds;
  const std::optional<long long> seconds = rules::ReadInteger(text);
  if (!seconds || *seconds < kMinReportWaitSeconds || *seconds > kMaxReportWaitSeconds) {
    app::log::Write("wizard", L"Settings: [Inspection] ReportWaitSeconds=" + text + L" is not a number of seconds from " +
                                  std::to_wstring(kMinReportWaitSeconds) + L" to " +
                                  std::to_wstring(kMaxReportWaitSeconds) + L"; " +
                                  std::to_wstring(kDefaultReportWaitSeconds) + L" is used");
    return kDefaultReportWaitSeconds;
  }
  return static_cast<unsigned>(*seconds);
}

}  // namespace platform
