#pragma once
// Whether a person can see this process's windows and boxes. A run in session 0 (services, deployment
// agents), in a window station that is not interactive, or under the SYSTEM account has nobody at the
// screen: it must behave as a quiet run (no box ever), and a download there takes no user's proxy
// settings. The decision is rules::NoDesktopReason; this reads the facts once per process.
//
// The environment variable VELMORA_NO_DESKTOP=1 makes a run count as one nobody sees: tests use it to
// stand for session 0, which Wine does not have; an administrator may use it to make sure no box
// waits. It can only make a run quieter, never show a box.
#include <optional>
#include <string>

namespace platform {

// Why nobody sees this run (English, for the log); nullopt when a person may be looking.
const std::optional<std::wstring>& NoVisibleDesktop();
inline bool HasVisibleDesktop() { return !NoVisibleDesktop().has_value(); }

}  // namespace platform
