// The companion tool starts or fails at once: what .jar opens with is looked at before the first start,
// tools.jar must be there, and a cmd that could not start it ends the step with its code, with no wait for a
// report or an answer that cannot come.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/app.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "rules/run_result.h"
#include "rules/tool_command.h"
#include "support/jar_support.h"
#include "support/wizard_support.h"

namespace {

class ToolStart : public WizardTest {
 protected:
  // The wizard's own log for one case, read back after the step.
  std::string InspectWithLog(const std::wstring& name) {
    const std::wstring log = folder + name + L".log";
    platform::DeleteFileIfExists(log);
    EXPECT_TRUE(app::log::Open(log));
    wizard->ReadSystemReport();
    app::log::Close();
    return ReadBinaryFile(log);
  }
};

}  // namespace

// What .jar opens with, as the clinic PC may have it, and what the inspection then does.
TEST_F(ToolStart, WhatAJarOpensWithDecidesBeforeTheFirstStart) {
  // An archive tool that took .jar over: a program that exists but is not Java.
  const std::wstring archive_tool = folder + L"7-Zip\\7zFM.exe";
  CreateDirectoryW((folder + L"7-Zip").c_str(), nullptr);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\hostname.exe").c_str(), archive_tool.c_str(), FALSE));
  const struct {
    const char* name;
    const wchar_t* command;  // nullptr: nothing opens .jar
    bool started;            // the tool ran and the report was read
    const wchar_t* reason;   // in the user's text when it did not
    const char* logged;      // in the log
    bool warned;             // the log warns that .jar does not open with Java
  } cases[] = {
      {"nothing opens .jar", nullptr, false, L".jar dosyalarını açan bir program tanımlı değil",
       "nothing opens a .jar file", false},
      {"a program that is not there", L"\"C:\\Program Files\\Java\\jre1.8.0_391\\bin\\javaw.exe\" -jar \"%1\" %*", false,
       L".jar dosyalarını açan program bu bilgisayarda yok: C:\\Program Files\\Java\\jre1.8.0_391\\bin\\javaw.exe",
       "not there: C:\\Program Files\\Java\\jre1.8.0_391\\bin\\javaw.exe", false},
      {"an archive tool", nullptr, true, nullptr, "7zFM.exe", true},
      {"Java", nullptr, true, nullptr, "javapath\\javaw.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JarAssociation jar;
    const std::string name = c.name;
    if (name == "an archive tool") {
      jar.OpensWith(L"\"" + archive_tool + L"\" \"%1\"");
    } else if (name == "Java") {
      jar.OpensWith(TestJavaCommand());
    } else if (c.command) {
      jar.OpensWith(c.command);
    } else {
      jar.Remove();
    }
    platform::DeleteFileIfExists(folder + L"tools_double.log");
    const std::string log = InspectWithLog(app::Utf8ToWide(name));
    const app::StepOutcome& inspection = wizard->record.inspection;
    EXPECT_EQ(inspection.Succeeded(), c.started) << log;
    EXPECT_EQ(platform::FileExists(folder + L"tools_double.log"), c.started) << "the tool was started";
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning: .jar does not open with java.exe or javaw.exe") != std::string::npos, c.warned) << log;
    if (!c.started) {
      ASSERT_NE(inspection.FailureOf(), nullptr);
      EXPECT_EQ(inspection.FailureOf()->Cause(), rules::cause::kToolNotStarted);
      EXPECT_NE(inspection.FailureOf()->UserText().find(c.reason), std::wstring::npos)
          << app::WideToUtf8(inspection.FailureOf()->UserText());
      EXPECT_FALSE(platform::FileExists(folder + L"tools.bat")) << "tools.bat was written";
    } else {
      EXPECT_EQ(wizard->record.report.windows_bits, L"64");
    }
  }
  EXPECT_TRUE(answers.boxes.empty());
}

// The answer about .jar is found once per run: an association that goes away after the first start does
// not change it (the run does not look again); a new run (here: the kept answer forgotten) does.
TEST_F(ToolStart, WhatAJarOpensWithIsFoundOncePerRun) {
  JarAssociation jar;
  wizard->ReadSystemReport();
  ASSERT_TRUE(wizard->record.inspection.Succeeded());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".jar");
  wizard->ReadSystemReport();
  EXPECT_TRUE(wizard->record.inspection.Succeeded());
  platform::ForgetToolCheck();
  wizard->ReadSystemReport();
  EXPECT_TRUE(wizard->record.inspection.Failed());
}

TEST_F(ToolStart, AMissingToolsJarFailsAtOnceAndNothingIsStarted) {
  ASSERT_TRUE(DeleteFileW((folder + L"tools.jar").c_str()));
  const std::string log = InspectWithLog(L"missing");
  ASSERT_TRUE(wizard->record.inspection.Failed());
  const velmora::Failure& failure = *wizard->record.inspection.FailureOf();
  EXPECT_EQ(failure.Cause(), rules::cause::kToolNotStarted);
  EXPECT_NE(failure.UserText().find(L"tools.jar programın klasöründe yok: " + folder + L"tools.jar"), std::wstring::npos)
      << app::WideToUtf8(failure.UserText());
  EXPECT_FALSE(platform::FileExists(folder + L"tools.bat"));
  // A component fails the same way, before anything is written.
  try {
    wizard->RunComponentSetup(L"Akis", L"", L"64");
    ADD_FAILURE() << "a component started without tools.jar";
  } catch (const velmora::Failure& component) {
    EXPECT_EQ(component.Cause(), rules::cause::kToolNotStarted);
  }
  EXPECT_FALSE(platform::FileExists(folder + L"tools.bat"));
}

// cmd that ends with a code other than 0 did not start the tool (on Windows: no program for .jar, a file it
// cannot run). Under Wine, cmd runs the double itself and ends with its code; a tools.jar that is no
// program at all makes Wine's cmd fail as Windows' cmd does when nothing can open it.
TEST_F(ToolStart, ACmdThatEndsWithAnErrorFailsTheStepAtOnceWithItsCode) {
  const struct {
    const char* name;
    bool double_exits;  // the double ends with code 7; otherwise tools.jar is a text file
  } cases[] = {{"the double ends with 7", true}, {"tools.jar is no program", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.double_exits) {
      InstallToolsDouble(folder, "[default]\r\nexit_code=7\r\n");
    } else {
      WriteUtf8File(folder + L"tools.jar", "PK\x03\x04 not a program");
    }
    const std::string log = InspectWithLog(L"cmd");
    ASSERT_TRUE(wizard->record.inspection.Failed()) << log;
    const velmora::Failure& failure = *wizard->record.inspection.FailureOf();
    EXPECT_EQ(failure.Cause(), rules::cause::kToolNotStarted);
    EXPECT_NE(failure.Code(), 0);
    if (c.double_exits) {
      EXPECT_EQ(failure.Code(), 7);
    }
    EXPECT_NE(failure.UserText().find(L"tools.bat) " + std::to_wstring(failure.Code()) + L" koduyla sona erdi"),
              std::wstring::npos)
        << app::WideToUtf8(failure.UserText());
    EXPECT_NE(log.find("tools.bat ended with code " + std::to_string(failure.Code())), std::string::npos) << log;
    // A component's start fails the same way, with the code.
    try {
      wizard->RunComponentSetup(L"Akis", L"", L"64");
      ADD_FAILURE() << "the component's start passed";
    } catch (const velmora::Failure& component) {
      EXPECT_EQ(component.Cause(), rules::cause::kToolNotStarted);
      EXPECT_EQ(component.Code(), failure.Code());
    }
  }
  EXPECT_TRUE(answers.boxes.empty());
}
