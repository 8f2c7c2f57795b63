#include "rules/desktop_choice.h"

#include "rules/text_rules.h"

namespace rules {
namespace {

std::wstring AccountPart(const std::wstring& name) {
  const size_t slash = name.rfind(L'\\');
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

bool SameAccount(const std::wstring& a, const std::wstring& b) {
  const bool a_domain = a.find(L'\\') != std::wstring::npos;
  const bool b_domain = b.find(L'\\') != std::wstring::npos;
  if (a_domain && b_domain) return EqualsNoCase(a, b);
  return EqualsNoCase(AccountPart(a), AccountPart(b));
}

}  // namespace

DesktopChoice ChooseDesktop(const RunIdentity& identity) {
  if (identity.local_system)
    return {true, L"the program runs as SYSTEM, whose desktop nobody sees"};
  if (identity.session_user.empty())
    return {true, L"nobody is logged on to the program's session"};
  if (identity.process_user.empty())
    return {true, L"the program's account is not known; " + identity.session_user + L" is logged on"};
  if (!SameAccount(identity.process_user, identity.session_user))
    return {true, L"the program runs as " + identity.process_user + L", not as " + identity.session_user +
                      L", who is logged on"};
  return {false, L"the program runs as " + identity.process_user + L", who is logged on"};
}

}  // namespace rules
