#include "rules/desktop_rules.h"

namespace rules {

std::optional<std::wstring> NoDesktopReason(const DesktopFacts& facts) {
  if (facts.forced_hidden) return L"no visible desktop (VELMORA_NO_DESKTOP is set)";
  if (facts.system_account) return L"the run uses the SYSTEM account, whose boxes nobody sees";
  if (facts.session == 0) return L"the run is in session 0, which has no user's desktop";
  if (!facts.station_visible) return L"the run's window station is not interactive";
  return std::nullopt;
}

}  // namespace rules
