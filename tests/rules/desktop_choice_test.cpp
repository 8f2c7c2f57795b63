#include "rules/desktop_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(DesktopChoice, TheShortcutGoesWhereThePcsUserSeesIt) {
  const struct {
    const char* name;
    rules::RunIdentity identity;
    bool common;
    const wchar_t* reason_part;
  } cases[] = {
      {"SYSTEM through a deployment tool", {true, L"NT AUTHORITY\\SYSTEM", L""}, true, L"SYSTEM"},
      {"SYSTEM in a session with a user", {true, L"NT AUTHORITY\\SYSTEM", L"KLINIK\\ayse"}, true, L"SYSTEM"},
      {"IT's account in the clinic user's session", {false, L"KLINIK\\it-admin", L"KLINIK\\ayse"}, true,
       L"KLINIK\\it-admin, not as KLINIK\\ayse"},
      {"a local administrator over a domain user", {false, L"PC01\\Administrator", L"KLINIK\\ayse"}, true,
       L"not as KLINIK\\ayse"},
      {"nobody logged on", {false, L"KLINIK\\it-admin", L""}, true, L"nobody is logged on"},
      {"the account not known", {false, L"", L"KLINIK\\ayse"}, true, L"not known"},
      {"the user elevated with their own rights", {false, L"KLINIK\\ayse", L"KLINIK\\ayse"}, false,
       L"KLINIK\\ayse, who is logged on"},
      {"names in another case", {false, L"klinik\\AYSE", L"KLINIK\\ayse"}, false, L"who is logged on"},
      {"a session name without its domain", {false, L"KLINIK\\ayse", L"ayse"}, false, L"who is logged on"},
      {"the same name in two domains", {false, L"PC01\\ayse", L"KLINIK\\ayse"}, true, L"not as KLINIK\\ayse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::DesktopChoice choice = rules::ChooseDesktop(c.identity);
    EXPECT_EQ(choice.common, c.common);
    EXPECT_NE(choice.reason.find(c.reason_part), std::wstring::npos) << Narrow(choice.reason);
  }
}

}  // namespace
