#include <gtest/gtest.h>

#include "app/app.h"
#include "support/answers_support.h"
#include "wizard/setup_window.h"

TEST(WizardWindow, ShowsPageZeroAfterReset) {
  ScriptedAnswers answers;
  Tfrmsetup wizard;
  wizard.Create();
  wizard.Show();
  EXPECT_EQ(wizard.ActivePageIndex(), 0);
  EXPECT_FALSE(app::IsShown(wizard.btngeri));
  EXPECT_EQ(app::GetText(wizard.btnileri), L"İleri");
}
