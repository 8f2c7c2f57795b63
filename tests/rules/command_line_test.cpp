#include "rules/command_line.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

TEST(CommandLine, SwitchesAndTheirFaults) {
  const struct {
    std::vector<std::wstring> arguments;
    const wchar_t* log;
    const wchar_t* answers;
    bool quiet;
    bool unattended_asked;  // no box may be shown, whatever else is wrong
    bool help;
    bool refused;
    bool detect = false;
  } cases[] = {
      {{}, L"", L"", false, false, false, false},
      {{L"/log=C:\\a b\\kurulum.log"}, L"C:\\a b\\kurulum.log", L"", false, false, false, false},
      {{L"/ANSWERS=\"C:\\x\\cevap.ini\"", L"-Quiet"}, L"", L"C:\\x\\cevap.ini", true, true, false, false},
      {{L"/answers=c.ini", L"/log=l.log", L"/quiet"}, L"l.log", L"c.ini", true, true, false, false},
      {{L"/quiet"}, L"", L"", true, true, false, true},
      {{L"/silent"}, L"", L"", false, false, false, true},
      // A fault before the quiet switches: still quiet, and the valid log still names the log.
      {{L"/SILENT", L"/answers=c.ini", L"/log=l.log", L"/quiet"}, L"l.log", L"c.ini", true, true, false, true},
      {{L"/answers", L"c.ini", L"/quiet"}, L"", L"", true, true, false, true},
      // "/log" alone, and "/log=" with nothing after it: the default place.
      {{L"/LOG"}, L"", L"", false, false, false, false},
      {{L"/log="}, L"", L"", false, false, false, false},
      {{L"/log=a.log", L"-log=b.log"}, L"a.log", L"", false, false, false, true},
      {{L"/answers=a.ini", L"/answers=b.ini"}, L"", L"a.ini", false, true, false, true},
      {{L"cevap.ini"}, L"", L"", false, false, false, true},
      {{L"/?"}, L"", L"", false, false, true, false},
      {{L"-HELP"}, L"", L"", false, false, true, false},
      {{L"/norestart", L"/answers=c.ini", L"/Quiet"}, L"", L"c.ini", true, true, false, false},
      {{L"/NoRestart=1"}, L"", L"", false, false, false, true},
      {{L"/detect"}, L"", L"", false, false, false, false, true},
      {{L"-DETECT", L"/log=l.log"}, L"l.log", L"", false, false, false, false, true},
      {{L"/detect=1"}, L"", L"", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    std::wstring line;
    for (const auto& argument : c.arguments) line += argument + L" ";
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    const auto parsed = rules::ParseCommandLine(c.arguments);
    EXPECT_EQ(!parsed.error.empty(), c.refused);
    EXPECT_EQ(parsed.unattended_asked, c.unattended_asked);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.log_path, c.log);
    EXPECT_EQ(parsed.answers_path, c.answers);
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(parsed.detect, c.detect);
  }
}

TEST(CommandLine, TheFleetReportsSwitches) {
  const struct {
    std::vector<std::wstring> arguments;
    const wchar_t *folder, *out, *expect;
    bool quiet, refused;
  } cases[] = {
      {{L"/report=\\\\srv\\kayitlar"}, L"\\\\srv\\kayitlar", L"", L"", false, false},
      {{L"/REPORT=\"C:\\a b\"", L"/out=r.html", L"-expect=pc.txt", L"/quiet"}, L"C:\\a b", L"r.html", L"pc.txt", true, false},
      {{L"/report"}, L"", L"", L"", false, true},
      {{L"/report=", L"/quiet"}, L"", L"", L"", true, true},
      {{L"/report=a", L"/report=b"}, L"a", L"", L"", false, true},
      {{L"/out=r.html"}, L"", L"r.html", L"", false, true},
      {{L"/expect=pc.txt", L"/answers=c.ini"}, L"", L"", L"pc.txt", false, true},
      {{L"/report=a", L"/answers=c.ini", L"/quiet"}, L"a", L"", L"", true, true},
  };
  for (const auto& c : cases) {
    const auto parsed = rules::ParseCommandLine(c.arguments);
    SCOPED_TRACE(std::string(c.folder, c.folder + wcslen(c.folder)));
    EXPECT_EQ(parsed.report_folder, c.folder);
    EXPECT_EQ(parsed.report_out, c.out);
    EXPECT_EQ(parsed.report_expect, c.expect);
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(!parsed.error.empty(), c.refused);
  }
}

TEST(CommandLine, ThePreflightSwitch) {
  const struct {
    std::vector<std::wstring> arguments;
    const wchar_t* answers;
    bool preflight, quiet, refused;
  } cases[] = {
      {{L"/preflight"}, L"", true, false, false},
      {{L"-PreFlight", L"/quiet", L"/log=p.log"}, L"", true, true, false},
      {{L"/preflight", L"/answers=c.ini", L"/quiet"}, L"c.ini", true, true, false},
      {{L"/preflight=1"}, L"", false, false, true},
      {{L"/preflight", L"/report=k"}, L"", true, false, true},
  };
  for (const auto& c : cases) {
    std::wstring line;
    for (const auto& argument : c.arguments) line += argument + L" ";
    SCOPED_TRACE(std::string(line.begin(), line.end()));
    const auto parsed = rules::ParseCommandLine(c.arguments);
    EXPECT_EQ(!parsed.error.empty(), c.refused);
    EXPECT_EQ(parsed.preflight, c.preflight);
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(parsed.answers_path, c.answers);
  }
}

TEST(CommandLine, TheUsageNamesEverySwitchAndEveryExitCode) {
  const std::wstring usage = rules::UsageText();
  for (const wchar_t* part : {L"/answers=", L"/quiet", L"/log=", L"/norestart", L"/detect", L"/?", L"/report=", L"/out=", L"/expect=", L"/preflight", L"\n  0 ", L"\n  1 ",
                              L"\n  20 ", L"\n  21 ", L"\n  22 ", L"\n  23 ", L"\n  24 ", L"\n  25 ", L"\n  1618 "}) {
    EXPECT_NE(usage.find(part), std::wstring::npos) << std::string(part, part + wcslen(part));
  }
}
