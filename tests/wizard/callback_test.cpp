// Functions that Windows calls back must let no exception out: in the 32-bit program one would end the
// process at once. Each test makes a callback throw and sees the program go on.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/app.h"
#include "app/controls.h"
#include "base/callbacks.h"
#include "support/wizard_support.h"

namespace {

using Callbacks = WizardTest;

// The error box text for an injected failure in `where`.
std::wstring FailureText(const char* where) { return L"Sınama hatası: " + app::Utf8ToWide(where) + L"."; }

}  // namespace

TEST_F(Callbacks, AThrowInsideAWindowProcedureIsShownAndTheWizardGoesOn) {
  struct Case {
    const char* where;
    std::function<void(Tfrmsetup&)> poke;  // makes Windows call the procedure
  } cases[] = {
      {"wizard.window", [](Tfrmsetup& w) { SendMessageW(w.Handle(), WM_NULL, 0, 0); }},
      {"wizard.panel",
       [](Tfrmsetup& w) {
         RedrawWindow(w.button_bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW | RDW_UPDATENOW);
       }},
      {"wizard.picture",
       [](Tfrmsetup& w) {
         InvalidateRect(w.side_image, nullptr, TRUE);
         UpdateWindow(w.side_image);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    answers.boxes.clear();
    app::InjectCallbackFailure(c.where);
    c.poke(*wizard);
    app::InjectCallbackFailure(nullptr);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, FailureText(c.where));
    EXPECT_EQ(answers.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONSTOP));
    // Still alive and still answering the user: "İleri" moves on as before.
    ASSERT_TRUE(IsWindow(wizard->Handle()));
    wizard->SetActivePageIndex(0);
    Click(wizard->btnileri);
    EXPECT_EQ(wizard->ActivePageIndex(), 1);
  }
}

TEST_F(Callbacks, ATimerTickThatThrowsIsShownAndTheTimerGoesOn) {
  // An install run of one component whose answer is already there: the next tick that gets through
  // finishes it.
  wizard->record.components = {{L"Akis"}};
  wizard->record.install_position = 0;
  wizard->record.install_folder = folder + L"Hedef";
  WriteUtf8File(folder + L"Akisistek.ini", "");
  WriteUtf8File(folder + L"Akiscevap.ini", "sonuc=OK\r\n");
  wizard->tmrload.SetEnabled(true);

  // The install timer's tick runs inside the window procedure; make the procedure throw on a tick.
  answers.boxes.clear();
  app::InjectCallbackFailure("wizard.window");
  SendMessageW(wizard->Handle(), WM_TIMER, wizard->tmrload.Id(), 0);
  app::InjectCallbackFailure(nullptr);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, FailureText("wizard.window"));
  EXPECT_TRUE(app::MemoLines(wizard->edprogramloadlist).empty()) << "the failed tick did no work";

  // The timer itself goes on: its next ticks finish the run.
  EXPECT_TRUE(wizard->tmrload.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return wizard->record.install_position == 1; }, 20000));
  wizard->tmrload.SetEnabled(false);
  EXPECT_EQ(app::MemoLines(wizard->edprogramloadlist),
            (std::vector<std::wstring>{L"Akis Kurulum tamamlandı...", L"Kurulum işlemleri tamamlandı"}));
  EXPECT_TRUE(app::IsEnabled(wizard->btnileri));
  EXPECT_EQ(answers.boxes.size(), 1u);
}

namespace {

int g_wow64_calls = 0;
BOOL WINAPI RunsUnderWow64(HANDLE, PBOOL flag) {
  ++g_wow64_calls;
  *flag = TRUE;
  return TRUE;
}
BOOL WINAPI RunsNatively(HANDLE, PBOOL flag) {
  ++g_wow64_calls;
  *flag = FALSE;
  return TRUE;
}
BOOL WINAPI CallFails(HANDLE, PBOOL) {
  ++g_wow64_calls;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
Tfrmsetup::IsWow64ProcessFn FindUnderWow64(HMODULE) { return &RunsUnderWow64; }
Tfrmsetup::IsWow64ProcessFn FindNative(HMODULE) { return &RunsNatively; }
Tfrmsetup::IsWow64ProcessFn FindFailing(HMODULE) { return &CallFails; }
Tfrmsetup::IsWow64ProcessFn FindNothing(HMODULE) { return nullptr; }

}  // namespace

TEST_F(Callbacks, WindowsWidthIsDecidedTheSameWayInEitherBuild) {
  struct Case {
    const char* name;
    Tfrmsetup::ProcessWidth width;
    const wchar_t* bits;  // nullptr: an error
    int calls;            // how often IsWow64Process was asked
  } cases[] = {
      {"32-bit program on 64-bit Windows", {false, &FindUnderWow64}, L"64", 1},
      {"32-bit program on 32-bit Windows", {false, &FindNative}, L"32", 1},
      {"kernel32 without IsWow64Process (old 32-bit Windows)", {false, &FindNothing}, L"32", 0},
      {"IsWow64Process fails", {false, &FindFailing}, nullptr, 1},
      {"64-bit program: no question asked", {true, &FindFailing}, L"64", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_wow64_calls = 0;
    Tfrmsetup::SetProcessWidth(&c.width);
    if (c.bits) {
      EXPECT_EQ(wizard->GetWindowsBitness(), c.bits);
    } else {
      try {
        wizard->GetWindowsBitness();
        ADD_FAILURE() << "no error";
      } catch (const velmora::Failure& e) {
        EXPECT_NE(e.UserText().find(L"IsWow64Process"), std::wstring::npos);
        EXPECT_NE(e.UserText().find(L"5"), std::wstring::npos);
      }
    }
    EXPECT_GE(g_wow64_calls, c.calls);
    if (c.calls == 0) {
      EXPECT_EQ(g_wow64_calls, 0);
    }
    Tfrmsetup::SetProcessWidth(nullptr);
  }
}

TEST_F(Callbacks, ThisProcessIsTheShippedWidthOnItsWindows) {
  // The test exe is built like the shipped one; under a 64-bit Wine prefix the 32-bit build runs in
  // WOW64 and must say "64", as it would on a 64-bit Windows.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(wizard->GetWindowsBitness(), wow64 ? L"64" : L"32");
  } else {
    EXPECT_EQ(wizard->GetWindowsBitness(), L"64");
  }
}
