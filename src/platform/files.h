#pragma once
// Files and folders, in the plain forms the wizard needs.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace platform {

bool FileExists(const std::wstring& path);       // false for a folder
bool DirectoryExists(const std::wstring& path);
bool DeleteFileIfExists(const std::wstring& path);  // true when no file is left
bool CreateDir(const std::wstring& path);        // one level; false on failure (also when it exists)

// Whole-file reading and writing; they throw velmora::Failure with a Turkish message naming the file. Reading
// stops after max_bytes.
std::string ReadFileBytes(const std::wstring& path, size_t max_bytes = SIZE_MAX);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// A text file read as the wizard reads response files: a byte-order mark selects UTF-8 or UTF-16
// (LE or BE), otherwise the system ANSI code page.
std::wstring ReadTextFile(const std::wstring& path);

// Bytes in a code page as text and back: the one conversion of base/text.h.
using app::DecodeText;
using app::EncodeText;

// A file opened for reading that nobody may write, delete or rename while this object holds it (other
// readers and the loader may still open it). Move-only; closes on destruction.
class LockedFile {
 public:
  LockedFile() = default;
  explicit LockedFile(const std::wstring& path);  // !IsOpen() when it cannot be opened (see Error())
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle_; }
  DWORD Error() const { return error_; }
  const std::wstring& Path() const { return path_; }
  unsigned long long Size() const;
  // Reads exactly n bytes at offset; false on a short read.
  bool ReadAt(unsigned long long offset, void* buffer, size_t n) const;
  // Gives up the handle without closing it.
  HANDLE Release();
  void Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DWORD error_ = 0;
  std::wstring path_;
};

}  // namespace platform
