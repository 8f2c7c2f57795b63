// What the program lets into a line of its batch files.
#include "rules/batch_text.h"

#include <gtest/gtest.h>

#include "rules/package_rules.h"
#include "rules/tool_command.h"

TEST(BatchText, QuotedValuesAndBareSwitchesRefuseWhatCmdWouldActOn) {
  using F = rules::BatchFault;
  struct Case {
    const wchar_t* text;
    F quoted, bare;
  } cases[] = {
      {L"C:\\VelmoraAHBS", F::kNone, F::kNone},
      {L"D:\\Kurulum Ğüşİı 100%x", F::kNone, F::kNone},
      {L"C:\\Ar&Ge (x)^y|z<>", F::kNone, F::kCommandCharacter},
      {L"C:\\x\" & calc.exe & \"", F::kQuote, F::kQuote},
      {L"/s\r\ncalc.exe", F::kControl, F::kControl},
      {L"a\tb", F::kControl, F::kControl},
      {L"a\x7F", F::kControl, F::kControl},
      {L"a\x85", F::kControl, F::kControl},
      {L"/s INSTALL_SILENT=1 AUTO_UPDATE=0", F::kNone, F::kNone},
      {L"", F::kNone, F::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(rules::QuotedValueFault(c.text), c.quoted);
    EXPECT_EQ(rules::BareSwitchesFault(c.text), c.bare);
    EXPECT_EQ(rules::FaultText(c.bare).empty(), c.bare == F::kNone);
  }
}

TEST(BatchText, LinesQuoteValuesAndDoublePercent) {
  EXPECT_EQ(rules::ToolCommandLine(L"Velmora Data", L"C:\\Ar&Ge 100%x"), L"\"Velmora Data\" \"C:\\Ar&Ge 100%%x\"");
  // tools.bat names the tool by its full path in the program folder, quoted: a folder with blanks, "&",
  // "(" and a single "%" stays one path for cmd.
  const struct {
    const wchar_t* jar;
    const wchar_t* line;
  } lines[] = {
      {L"C:\\Velmora\\tools.jar", L"\"C:\\Velmora\\tools.jar\" \"sistemgereksinim\""},
      {L"D:\\Ar&Ge (x) 100%y\\tools.jar", L"\"D:\\Ar&Ge (x) 100%%y\\tools.jar\" \"sistemgereksinim\""},
      {L"\\\\sunucu\\paylaşım\\Kurulum\\tools.jar", L"\"\\\\sunucu\\paylaşım\\Kurulum\\tools.jar\" \"sistemgereksinim\""},
  };
  for (const auto& c : lines) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.jar)));
    EXPECT_EQ(rules::ToolBatchLine(c.jar, rules::ToolCommandLine(L"sistemgereksinim")), c.line);
  }
  EXPECT_EQ(package::BatchLineFor(L"C:\\a b\\jre.exe", L"/s"), L"\"C:\\a b\\jre.exe\" /s");
  EXPECT_EQ(package::BatchLineFor(L"C:\\a\\jre.exe", L"/s X=%TEMP%"), L"\"C:\\a\\jre.exe\" /s X=%%TEMP%%");
  EXPECT_FALSE(package::BatchLineFor(L"C:\\a\\jre.exe", L"/s & calc.exe"));
  EXPECT_FALSE(package::BatchLineFor(L"C:\\a\\jre.exe", L"/s \"x\""));
  EXPECT_FALSE(package::BatchLineFor(L"C:\\a\\jre.exe", L"/s\r\ncalc.exe"));
}
