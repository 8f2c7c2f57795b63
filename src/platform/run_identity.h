#pragma once
// Who the program runs as and who is logged on to its session, read from Windows (the process token,
// WTSQuerySessionInformation). A test may give its own reader: Wine knows one user only, never SYSTEM.
#include "rules/desktop_choice.h"

namespace platform {

using RunIdentityReader = rules::RunIdentity (*)();
void SetRunIdentityReader(RunIdentityReader reader);  // nullptr: Windows' own answer

rules::RunIdentity ReadRunIdentity();

}  // namespace platform
