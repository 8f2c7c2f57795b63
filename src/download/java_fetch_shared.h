#pragma once
// What the two halves of the Java fetch share: the fetch (java_fetch.cpp) and the unpacking, checking
// and start of the package (java_package.cpp).
#include <cstdint>
#include <string>

#include "app/app.h"

namespace java_fetch {

// A failure the user must be told about (the safety checks, a refused package, a script that cannot be
// written or started) is thrown as a kRefused velmora::Failure; other failures of the unpacking end the
// fetch with a log line only.

void Log(const std::wstring& text);

// [Download] MaxPackageMB: what a runtime package may hold, downloaded or unpacked; the default when
// unset or not a positive whole number.
uint64_t MaxPackageBytes();

std::wstring Megabytes(uint64_t bytes);

// The settings key of the package's SHA-256 pin.
inline const wchar_t* PinKey(bool x64) { return x64 ? L"Sha256X64" : L"Sha256I586"; }

}  // namespace java_fetch
