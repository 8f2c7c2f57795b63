#include "platform/result_folder.h"

#include <windows.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/result_file.h"
#include "rules/ini_text.h"
#include "rules/text_rules.h"

namespace platform {
namespace {

constexpr int kMaxDepth = 8;

bool EndsWithNoCase(const std::wstring& text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && rules::EqualsNoCase(std::wstring_view(text).substr(text.size() - suffix.size()), suffix);
}

rules::ResultFileReading ReadOne(const std::wstring& path, unsigned long long size) {
  rules::ResultFileReading reading{path, std::nullopt, L""};
  if (size > rules::kMaxResultBytes) {
    reading.error = L"Sonuç dosyası bozuk: dosya çok büyük";
    return reading;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reading.error = L"Sonuç dosyası okunamadı: " + app::log::ErrorText(GetLastError());
    return reading;
  }
  std::string bytes(static_cast<size_t>(size) + 1, '\0');  // one more: a file that grew since is seen as such
  DWORD got = 0;
  const bool ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok) {
    reading.error = L"Sonuç dosyası okunamadı: " + app::log::ErrorText(code);
    return reading;
  }
  bytes.resize(got);
  try {
    reading.result = rules::FromJson(bytes);
  } catch (const velmora::Failure& failure) {
    reading.error = failure.UserText();
  }
  return reading;
}

void Walk(const std::wstring& folder, int depth, std::vector<rules::ResultFileReading>& found, bool& cut) {
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // a link leads out of the folder
    const std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth < kMaxDepth) Walk(path, depth + 1, found, cut);
    } else if (EndsWithNoCase(name, L".json")) {
      if (found.size() >= kMaxResultFiles) {
        cut = true;
        break;
      }
      found.push_back(ReadOne(path, (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow));
    }
  } while (!cut && FindNextFileW(search, &data));
  FindClose(search);
}

std::wstring WithExtension(const std::wstring& path, const wchar_t* extension) {
  const size_t slash = path.find_last_of(L"\\/");
  const size_t dot = path.find_last_of(L'.');
  const bool has = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
  return (has ? path.substr(0, dot) : path) + extension;
}

}  // namespace

std::vector<rules::ResultFileReading> ReadResultFolder(const std::wstring& folder) {
  std::wstring root = folder;
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const DWORD code = GetLastError();
    throw velmora::Failure(velmora::FailureKind::kFailed, L"Rapor klasörü bulunamadı veya okunamadı: " + folder,
                           L"error " + app::log::ErrorText(code), static_cast<long>(code));
  }
  if (root.back() == L'\\') root.pop_back();  // "C:\" -> "C:", so that "C:" + "\*" names its root
  std::vector<rules::ResultFileReading> found;
  bool cut = false;
  Walk(root, 0, found, cut);
  if (cut)
    found.push_back({root, std::nullopt,
                     L"Klasörde " + std::to_wstring(kMaxResultFiles) + L" sonuç dosyasından fazlası var; gerisi okunmadı"});
  return found;
}

FleetReportMade MakeFleetReport(const std::wstring& folder, const std::wstring& out, const std::wstring& expect) {
  FleetReportMade made;
  std::vector<std::wstring> expected;
  if (!expect.empty()) {
    HANDLE probe = CreateFileW(expect.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
      throw velmora::Failure(velmora::FailureKind::kFailed, L"Beklenen bilgisayarlar listesi okunamadı: " + expect,
                             L"error " + app::log::ErrorText(GetLastError()));
    LARGE_INTEGER size{};
    GetFileSizeEx(probe, &size);
    std::string bytes(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, 16 << 20)), '\0');
    DWORD got = 0;
    ReadFile(probe, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(probe);
    bytes.resize(got);
    const rules::IniText text =
        rules::DecodeIniBytes(bytes, [](std::string_view ansi) { return app::DecodeText(ansi, CP_ACP); });
    if (!text.error.empty())
      throw velmora::Failure(velmora::FailureKind::kFailed, L"Beklenen bilgisayarlar listesi okunamadı: " + expect +
                                                                L": " + text.error);
    expected = rules::ExpectedComputers(text.text);
  }
  std::vector<rules::ResultFileReading> files = ReadResultFolder(folder);
  const size_t read = files.size();
  made.report = rules::BuildFleetReport(std::move(files), expected);
  std::wstring folder_shown = folder;
  while (folder_shown.size() > 3 && (folder_shown.back() == L'\\' || folder_shown.back() == L'/')) folder_shown.pop_back();
  made.html_path = out.empty() ? folder_shown + (folder_shown.back() == L'\\' ? L"" : L"\\") + L"VelmoraSetup_rapor.html"
                               : out;
  made.csv_path = WithExtension(made.html_path, L".csv");
  if (rules::EqualsNoCase(made.csv_path, made.html_path))
    throw velmora::Failure(L"Raporun HTML dosyası .csv ile bitemez: " + made.html_path);
  std::wstring now = UtcNow();
  now = now.substr(0, 10) + L" " + now.substr(11, 5) + L" UTC";
  WriteFileWhole(made.html_path, rules::ToUtf8(rules::FleetReportHtml(made.report, folder_shown, now)));
  WriteFileWhole(made.csv_path, rules::FleetReportCsv(made.report));
  app::log::Write("report", L"Fleet report of " + folder + L": " + std::to_wstring(read) + L" result files, " +
                                std::to_wstring(made.report.rows.size()) + L" computers, " +
                                std::to_wstring(made.report.malformed.size()) + L" malformed; written to " +
                                made.html_path + L" and " + made.csv_path);
  return made;
}

}  // namespace platform
