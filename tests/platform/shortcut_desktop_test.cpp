// The shortcut's desktop from who runs the program: Wine has one user, logged on and running the
// program, and never SYSTEM, so the other identities come through the reader's seam.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/run_identity.h"
#include "platform/shell_link.h"

namespace {

rules::RunIdentity AsSystem() { return {true, L"NT AUTHORITY\\SYSTEM", L""}; }
rules::RunIdentity AsItInAyseSession() { return {false, L"KLINIK\\it-admin", L"KLINIK\\ayse"}; }
rules::RunIdentity AsAyse() { return {false, L"KLINIK\\ayse", L"KLINIK\\ayse"}; }

struct ResetReader {
  ~ResetReader() { platform::SetRunIdentityReader(nullptr); }
};

}  // namespace

TEST(ShortcutDesktop, TheDesktopFollowsWhoRunsTheProgramAndTheLogHearsWhy) {
  ResetReader reset;
  const std::wstring common = platform::CommonDesktopFolder(nullptr);
  const std::wstring own = platform::UserDesktopFolder(nullptr);
  ASSERT_NE(common, own);
  const struct {
    const char* name;
    platform::RunIdentityReader reader;
    bool common;
    const wchar_t* why;
  } cases[] = {
      {"SYSTEM", &AsSystem, true, L"SYSTEM"},
      {"IT's account in the clinic user's session", &AsItInAyseSession, true, L"not as KLINIK\\ayse"},
      {"the logged-on user", &AsAyse, false, L"who is logged on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetRunIdentityReader(c.reader);
    const platform::ShortcutDesktop desktop = platform::DesktopForShortcut(nullptr);
    EXPECT_EQ(desktop.common, c.common);
    EXPECT_EQ(desktop.folder, c.common ? common : own);
    EXPECT_NE(desktop.reason.find(c.why), std::wstring::npos) << app::WideToUtf8(desktop.reason);
  }
}

TEST(ShortcutDesktop, WindowsOwnReaderNamesTheProcessAccountAndTheSessionUser) {
  // Under Wine the program runs as the one user, who is also the session's: the user's own desktop.
  const rules::RunIdentity identity = platform::ReadRunIdentity();
  EXPECT_FALSE(identity.local_system);
  EXPECT_FALSE(identity.process_user.empty());
  EXPECT_FALSE(identity.session_user.empty());
  const platform::ShortcutDesktop desktop = platform::DesktopForShortcut(nullptr);
  EXPECT_FALSE(desktop.common) << app::WideToUtf8(identity.process_user) << " / "
                               << app::WideToUtf8(identity.session_user);
  EXPECT_EQ(desktop.folder, platform::UserDesktopFolder(nullptr));
}
