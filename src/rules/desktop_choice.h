#pragma once
// Which desktop the application's shortcut goes on: the one the PC's user will see.
#include <string>

namespace rules {

// Who the program runs as, and who is logged on to its session. Names are "DOMAIN\user" (or "user"
// alone when the domain is not known); empty when not known.
struct RunIdentity {
  bool local_system = false;   // the process runs as SYSTEM (a deployment tool, a service)
  std::wstring process_user;   // the account of the process
  std::wstring session_user;   // the account logged on to the process's session (WTSUserName); empty in
                               // session 0 or when nobody is logged on
};

struct DesktopChoice {
  bool common = false;  // the desktop of all users; otherwise the running user's own
  std::wstring reason;  // for the log
};

// The common desktop whenever the process runs as SYSTEM, nobody is known to be logged on to its
// session, or it runs as another account than the one logged on (a clinic user who elevated with IT's
// credentials; a tool that runs setups as an administrator): that account's own desktop is one the
// PC's user never sees. Otherwise the running user's own desktop. Account names compare without regard
// to case; a name without a domain matches the same name with any domain.
DesktopChoice ChooseDesktop(const RunIdentity& identity);

}  // namespace rules
