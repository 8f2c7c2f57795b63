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
bool CreateDir(const std::wstring& path);        // one level; false on failure (also when it exists)

// An antivirus scanner opens a file just written, or just renamed, for a moment, often without letting
// others delete or write it; Windows then answers "access denied" or "sharing violation". Writes, deletes
// and renames of the program's own files therefore try again while Windows gives one of those two
// answers, every kBusyRetryStepMs for kBusyRetries more times (about 2 s), each retry logged with the
// file and the error. Any other error ends at once.
inline constexpr int kBusyRetries = 10;
inline constexpr unsigned kBusyRetryStepMs = 200;
bool IsBusyFileError(DWORD error);  // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION

bool DeleteFileIfExists(const std::wstring& path);  // true when no file is left (busy errors retried)

// Whole-file reading and writing; they throw velmora::Failure with a Turkish message naming the file. Reading
// stops after max_bytes. Opening the file for writing retries busy errors.
std::string ReadFileBytes(const std::wstring& path, size_t max_bytes = SIZE_MAX);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Renames a file, replacing a file of the new name; busy errors are retried. Throws velmora::Failure
// naming the file when it cannot be done.
void RenameFile(const std::wstring& from, const std::wstring& to);

// Writes the bytes under a new name beside the file ("<path>.<process>.<n>.new") and renames that into
// place: a reader never sees the file half written, and an old file that Windows still keeps
// "delete pending" for a scanner (Windows 7/8.1) never stops the new one from being written. When the
// old file stays held past the retries, the new one is deleted and the failure thrown.
void WriteFileReplacing(const std::wstring& path, const std::string& bytes);

// A text file read as the wizard reads response files: a byte-order mark selects UTF-8 or UTF-16
// (LE or BE), otherwise the system ANSI code page.
std::wstring ReadTextFile(const std::wstring& path);
// The same decoding of bytes already read (a response read whole, platform/tool_files.h).
std::wstring DecodeTextBytes(const std::string& bytes);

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
