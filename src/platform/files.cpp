#include "platform/files.h"

#include <windows.h>

#include "base/error.h"
#include "base/log.h"

namespace platform {
namespace {

// The error box keeps its plain Turkish text; the log gets the Windows error code behind it.
[[noreturn]] void FileError(DWORD code, const wchar_t* what, const std::wstring& path, const wchar_t* failure) {
  const std::wstring message = L"\"" + path + L"\" dosyası " + failure;
  app::log::Write("wizard", std::wstring(what) + L" failed: " + path + L": error " + app::log::ErrorText(code));
  throw velmora::Failure(message);
}

// Runs attempt (which returns false with the Windows error in GetLastError()) until it succeeds, fails
// with an error that is not a busy one, or has been retried kBusyRetries times. Returns 0 or the last
// error.
template <class Attempt>
DWORD WithBusyRetries(const wchar_t* what, const std::wstring& path, Attempt attempt) {
  for (int retry = 0;; ++retry) {
    if (attempt()) return 0;
    DWORD error = GetLastError();
    if (error == 0) error = ERROR_GEN_FAILURE;
    if (!IsBusyFileError(error) || retry >= kBusyRetries) return error;
    app::log::Write("wizard", std::wstring(what) + L" " + path + L": held by another program (error " +
                                  app::log::ErrorText(error) + L"), retry " + std::to_wstring(retry + 1) + L"/" +
                                  std::to_wstring(kBusyRetries) + L" in " + std::to_wstring(kBusyRetryStepMs) + L" ms");
    Sleep(kBusyRetryStepMs);
  }
}

}  // namespace

bool IsBusyFileError(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFileIfExists(const std::wstring& path) {
  if (!FileExists(path)) return true;
  const DWORD error = WithBusyRetries(L"Deleting", path, [&] { return DeleteFileW(path.c_str()) != FALSE; });
  if (error == 0 || error == ERROR_FILE_NOT_FOUND) return true;
  app::log::Write("wizard", L"Deleting failed: " + path + L": error " + app::log::ErrorText(error));
  return false;
}

bool CreateDir(const std::wstring& path) { return !path.empty() && CreateDirectoryW(path.c_str(), nullptr) != FALSE; }

std::string ReadFileBytes(const std::wstring& path, size_t max_bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) FileError(GetLastError(), L"Opening for reading", path, L"okunamadı");
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while (bytes.size() < max_bytes &&
         (ok = ReadFile(file, buffer, static_cast<DWORD>(std::min(sizeof buffer, max_bytes - bytes.size())), &got,
                        nullptr)) &&
         got > 0)
    bytes.append(buffer, got);
  if (!ok) {
    const DWORD code = GetLastError();
    CloseHandle(file);
    FileError(code, L"Reading", path, L"okunamadı");
  }
  CloseHandle(file);
  return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const DWORD opened = WithBusyRetries(L"Writing", path, [&] {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  if (opened != 0) FileError(opened, L"Opening for writing", path, L"yazılamadı");
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  DWORD code = ok ? 0 : GetLastError();
  if (!CloseHandle(file) && ok) {
    code = GetLastError();
    ok = false;
  }
  if (!ok) FileError(code, L"Writing", path, L"yazılamadı");
}

void RenameFile(const std::wstring& from, const std::wstring& to) {
  const DWORD error = WithBusyRetries(L"Renaming into", to, [&] {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  });
  if (error != 0) FileError(error, (L"Renaming " + from + L" to").c_str(), to, L"yerine konamadı");
}

void WriteFileReplacing(const std::wstring& path, const std::string& bytes) {
  static LONG counter = 0;
  const std::wstring fresh = path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                             std::to_wstring(InterlockedIncrement(&counter)) + L".new";
  WriteFileBytes(fresh, bytes);
  try {
    RenameFile(fresh, path);
  } catch (...) {
    DeleteFileW(fresh.c_str());
    throw;
  }
}

std::wstring ReadTextFile(const std::wstring& path) { return DecodeTextBytes(ReadFileBytes(path)); }

std::wstring DecodeTextBytes(const std::string& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return DecodeText(std::string_view(bytes).substr(3), CP_UTF8);
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool big_endian = b[0] == 0xFE;
    std::wstring out;
    out.reserve((n - 2) / 2);
    for (size_t i = 2; i + 1 < n; i += 2)
      out.push_back(static_cast<wchar_t>(big_endian ? (b[i] << 8) | b[i + 1] : b[i] | (b[i + 1] << 8)));
    return out;
  }
  return DecodeText(bytes, CP_ACP);
}

LockedFile::LockedFile(const std::wstring& path) : path_(path) {
  handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) error_ = GetLastError();
}

LockedFile::~LockedFile() { Close(); }

LockedFile::LockedFile(LockedFile&& other) noexcept
    : handle_(other.handle_), error_(other.error_), path_(std::move(other.path_)) {
  other.handle_ = INVALID_HANDLE_VALUE;
}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    error_ = other.error_;
    path_ = std::move(other.path_);
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  return *this;
}

unsigned long long LockedFile::Size() const {
  LARGE_INTEGER size{};
  return IsOpen() && GetFileSizeEx(handle_, &size) ? static_cast<unsigned long long>(size.QuadPart) : 0;
}

bool LockedFile::ReadAt(unsigned long long offset, void* buffer, size_t n) const {
  auto* out = static_cast<char*>(buffer);
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
    DWORD got = 0;
    if (!ReadFile(handle_, out, want, &got, &at) || got == 0) return false;
    out += got, offset += got, n -= got;
  }
  return true;
}

HANDLE LockedFile::Release() {
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

void LockedFile::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace platform
