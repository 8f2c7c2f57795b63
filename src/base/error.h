#pragma once
// The helpers around the program's one failure type (rules/failure.h).
#include <string>

#include "rules/failure.h"

namespace app {

// The user's text of the exception in flight. Call only inside a catch block.
std::wstring CurrentExceptionMessage();
std::wstring WithFullStop(const std::wstring& message);

}  // namespace app
