#pragma once
// Whether anybody can see the run's boxes. A process with no visible desktop (session 0, where services
// and deployment tools run; a window station that is not interactive; the SYSTEM account) shows boxes
// that nobody can click: such a run behaves as a quiet one.
#include <optional>
#include <string>

namespace rules {

struct DesktopFacts {
  bool forced_hidden = false;    // a test's way of saying "nobody sees this run"
  unsigned long session = 1;     // the process's Terminal Services session
  bool station_visible = true;   // the window station carries WSF_VISIBLE
  bool system_account = false;   // the process runs as SYSTEM (S-1-5-18)
};

// Why nobody sees the run (English, for the log), or nullopt when a person may be looking.
std::optional<std::wstring> NoDesktopReason(const DesktopFacts& facts);

}  // namespace rules
