#include "platform/result_file.h"

#include <windows.h>

#include "base/log.h"

namespace platform {
namespace {

velmora::Failure WriteFailure(const std::wstring& path, DWORD code) {
  return velmora::Failure(velmora::FailureKind::kFailed, L"Sonuç dosyası yazılamadı: " + path,
                          L"error " + app::log::ErrorText(code), static_cast<long>(code));
}

// The bytes into a new file at `temporary`, flushed; then renamed over `target`.
std::optional<DWORD> WriteWhole(const std::wstring& temporary, const std::wstring& target, const std::string& bytes) {
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  DWORD code = ok ? 0 : GetLastError();
  if (!CloseHandle(file) && ok) ok = false, code = GetLastError();
  if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false, code = GetLastError();
  if (ok) return std::nullopt;
  DeleteFileW(temporary.c_str());
  return code == 0 ? ERROR_WRITE_FAULT : code;
}

std::wstring TemporaryName(const std::wstring& path) {
  return path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

void WriteFileWhole(const std::wstring& path, const std::string& bytes) {
  if (const auto code = WriteWhole(TemporaryName(path), path, bytes)) {
    app::log::Write("result", L"Not written: " + path + L": error " + app::log::ErrorText(*code));
    throw velmora::Failure(velmora::FailureKind::kFailed, L"\"" + path + L"\" dosyası yazılamadı",
                           L"error " + app::log::ErrorText(*code), static_cast<long>(*code));
  }
}

void WriteResultFile(const std::wstring& path, const rules::RunResult& result) {
  if (const auto code = WriteWhole(TemporaryName(path), path, rules::ToJson(result))) {
    app::log::Write("result", L"Result file not written: " + path + L": error " + app::log::ErrorText(*code));
    throw WriteFailure(path, *code);
  }
  app::log::Write("result", L"Result written: " + path);
}

std::optional<velmora::Failure> CopyToShare(const std::wstring& share, const std::wstring& computer,
                                            const std::wstring& log_path, const std::wstring& result_path) {
  const std::wstring root = rules::AcceptedShare(share);
  if (root.empty())
    return velmora::Failure(velmora::FailureKind::kRefused,
                            L"[Log] Share bir ağ paylaşımı olmalı (\\\\sunucu\\paylaşım): " + share);
  return CopyRunFiles(root, computer, log_path, result_path);
}

std::optional<velmora::Failure> CopyRunFiles(const std::wstring& root, const std::wstring& computer,
                                             const std::wstring& log_path, const std::wstring& result_path) {
  if (!rules::PlainComputerName(computer))
    return velmora::Failure(velmora::FailureKind::kRefused, L"Bilgisayar adı klasör adı olamaz: " + computer);
  const std::wstring folder = root + L"\\" + computer;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    const DWORD code = GetLastError();
    return velmora::Failure(velmora::FailureKind::kFailed, L"Paylaşımda klasör açılamadı: " + folder,
                            L"error " + app::log::ErrorText(code), static_cast<long>(code));
  }
  if (!log_path.empty()) {
    const std::wstring target = folder + L"\\" + FileNameOf(log_path);
    if (!CopyFileW(log_path.c_str(), target.c_str(), FALSE)) {
      const DWORD code = GetLastError();
      return velmora::Failure(velmora::FailureKind::kFailed, L"Günlük paylaşıma kopyalanamadı: " + target,
                              L"error " + app::log::ErrorText(code), static_cast<long>(code));
    }
  }
  if (!result_path.empty()) {
    const std::wstring target = folder + L"\\" + FileNameOf(result_path);
    const std::wstring temporary = TemporaryName(target);
    DWORD code = 0;
    if (!CopyFileW(result_path.c_str(), temporary.c_str(), FALSE)) {
      code = GetLastError();
    } else if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      code = GetLastError();
      DeleteFileW(temporary.c_str());
    }
    if (code != 0)
      return velmora::Failure(velmora::FailureKind::kFailed, L"Sonuç dosyası paylaşıma kopyalanamadı: " + target,
                              L"error " + app::log::ErrorText(code), static_cast<long>(code));
  }
  app::log::Write("result", L"Log and result copied to " + folder);
  return std::nullopt;
}

std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::wstring(name, size) : L"?";
}

std::wstring UtcNow() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return rules::IsoUtc(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

}  // namespace platform
