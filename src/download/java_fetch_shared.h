#pragma once
// What the two halves of the Java fetch share: the fetch (java_fetch.cpp) and the unpacking, checking
// and start of the package (java_package.cpp).
#include <cstdint>
#include <string>

#include "app/app.h"
#include "platform/safe_folder.h"

namespace java_fetch {

// Every failure of the fetch is a velmora::Failure; the safety checks' refusals (a refused package, a
// script that cannot be written or started) are kRefused.

void Log(const std::wstring& text);

// A failure's line for the log: its log text, and its code (a Windows error) when it has one.
std::wstring LogLine(const velmora::Failure& failure);

// The same failure, its user text after the prefix ("Java indirilemedi: ").
velmora::Failure Prefixed(const std::wstring& prefix, const velmora::Failure& failure);

// [Download] MaxPackageMB: what a runtime package may hold, downloaded or unpacked; the default when
// unset or not a positive whole number.
uint64_t MaxPackageBytes();

std::wstring Megabytes(uint64_t bytes);

// The folder this run downloads into, unpacks into and starts the installer from (java_package.cpp):
// earlier runs' folders that are the program's own go first (platform::RemoveEarlierRunFolders, each
// logged), then a new platform::RunFolder is made. Throws a kRefused velmora::Failure when it cannot be
// made safely.
platform::RunFolder MakeRunFolder();

// What a run that is not elevated is told instead of fetching Java (cause "not_elevated").
extern const wchar_t kNotElevatedText[];

// The settings key of the package's SHA-256 pin.
inline const wchar_t* PinKey(bool x64) { return x64 ? L"Sha256X64" : L"Sha256I586"; }

}  // namespace java_fetch
