#pragma once
// The helpers around the program's one failure type (rules/failure.h).
#include <string>

#include "rules/failure.h"

namespace app {

// The user's text of the exception in flight. Call only inside a catch block.
std::wstring CurrentExceptionMessage();
// The exception in flight as the program's failure: a velmora::Failure as it is, any other as a plain
// failure with its text. Call only inside a catch block.
velmora::Failure CurrentFailure();
std::wstring WithFullStop(const std::wstring& message);

}  // namespace app
