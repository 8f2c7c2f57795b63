#pragma once
// Files and folders, in the plain forms the wizard needs.
#include <string>

namespace platform {

bool FileExists(const std::wstring& path);       // false for a folder
bool DirectoryExists(const std::wstring& path);
bool DeleteFileIfExists(const std::wstring& path);  // true when no file is left
bool CreateDir(const std::wstring& path);        // one level; false on failure (also when it exists)

// Whole-file reading and writing; they throw app::Error with a Turkish message naming the file.
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// A text file read as the wizard reads response files: a byte-order mark selects UTF-8 or UTF-16
// (LE or BE), otherwise the system ANSI code page.
std::wstring ReadTextFile(const std::wstring& path);

// Text in the given code page (CP_ACP, CP_OEMCP...); nullopt-like failure is reported through ok=false
// when a character has no representation there.
std::string EncodeText(const std::wstring& text, unsigned code_page, bool* lossless = nullptr);

}  // namespace platform
