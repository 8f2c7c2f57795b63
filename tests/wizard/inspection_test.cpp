// The machine inspection end to end: the wizard writes tools.bat, the shell starts it, cmd runs the
// companion-tool double (as tools.jar) in the program folder, and the wizard reads the report it leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "rules/tool_command.h"
#include "support/wizard_support.h"

namespace {

// A script whose report is the given content (lines separated by '|').
std::string ReportScript(const std::string& content, const std::string& encoding = "ansi", int delay_ms = 0) {
  return "[report]\r\ndelay_ms=" + std::to_string(delay_ms) + "\r\nencoding=" + encoding + "\r\ncontent=" + content +
         "\r\n";
}

struct LogLine {
  std::wstring cwd, args;
};

// The double's record of its starts, one "cwd=...\targs=..." line each.
std::vector<LogLine> ToolLog(const std::wstring& folder) {
  std::vector<LogLine> lines;
  if (!platform::FileExists(folder + L"tools_double.log")) return lines;
  const std::wstring text = app::Utf8ToWide(ReadBinaryFile(folder + L"tools_double.log"));
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    const std::wstring line = text.substr(start, end - start);
    const size_t tab = line.find(L'\t');
    if (line.rfind(L"cwd=", 0) != 0 || tab == std::wstring::npos || line.compare(tab + 1, 5, L"args=") != 0) {
      ADD_FAILURE() << "unexpected log line: " << app::WideToUtf8(line);
      continue;
    }
    lines.push_back({line.substr(4, tab - 4), line.substr(tab + 6)});
  }
  return lines;
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

wchar_t UserDecimalSeparator() {
  wchar_t separator[8] = {};
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  return separator[0];
}

std::vector<bool> Ticks(const Tfrmsetup& wizard) {
  std::vector<bool> ticks;
  for (int i = 0; i < wizard.chkgrp.Count(); ++i) ticks.push_back(wizard.chkgrp.Checked(i));
  return ticks;
}

const std::string kFullReport =
    "[RAM]|Info=16 GB|[CPU]|Info=Intel(R) Core(TM) i7-8700 Çift Çekirdek|[EKRAN]|Info=1920x1080|"
    "[DISK1]|Name=C|T=237,5 GB|F=35,2 GB|[DISK2]|Name=D|T=931,5 GB|F=120,5 GB|"
    "[OS]|Info=Windows 10 Pro|Type=64|[JAVA]|Info=1,8,0,291|[NETFR]|Info=4,8|[WINDOWSINSTALLER]|Info=5,0|"
    "[SQL]|INSTANCE1=SQLEXPRESS|VERSION1=15.0.2000.5|VERSIONNAME1=Microsoft SQL Server 2019|"
    "[ARKSIGNER]|Info=1|[AKIS]|Info=0|[EXTRA]|Info=ignored";

}  // namespace

class Inspection : public WizardTest {
 protected:
  void UseScript(const std::string& script) { WriteUtf8File(folder + L"tools_double.ini", script); }
  void NewWizard() {
    wizard = std::make_unique<Tfrmsetup>();
    wizard->Create();
    wizard->Show();
  }
};

// Every field and treatment of the report, from reports in each encoding the tool may write.
TEST_F(Inspection, ReadsEveryFieldOfTheReport_Locale) {
  std::string ten_rows;
  for (int n = 1; n <= 10; ++n) {
    const std::string i = std::to_string(n);
    ten_rows += "[DISK" + i + "]|Name=" + std::string(1, static_cast<char>('C' + n - 1)) + "|T=" + i + "00 GB|F=" + i +
                " GB|";
  }
  ten_rows += "[SQL]";
  for (int n = 1; n <= 10; ++n) {
    const std::string i = std::to_string(n);
    ten_rows += "|INSTANCE" + i + "=SQL" + i + "|VERSION" + i + "=1" + i + ".0|VERSIONNAME" + i + "=Sürüm " + i;
  }
  const std::string long_cpu(3000, 'x');

  struct Case {
    const char* name;
    std::string script;
    std::wstring ram, cpu, ekran, os, winbit, java, netfr, wins, arksigner, akis;
    std::vector<std::array<std::wstring, 3>> disk, sql;  // rows 1, 2, ...
  } cases[] = {
      {"all sections, ANSI", ReportScript(kFullReport), L"16 GB", L"Intel(R) Core(TM) i7-8700 Çift Çekirdek",
       L"1920x1080", L"Windows 10 Pro", L"64", L"1.8.0.291", L"4.8", L"5,0", L"Var", L"Yok",
       {{L"C", L"237,5 GB", L"35,2 GB"}, {L"D", L"931,5 GB", L"120,5 GB"}, {}},
       {{L"SQLEXPRESS", L"15.0.2000.5", L"Microsoft SQL Server 2019"}, {}}},
      {"Turkish letters, UTF-16",
       ReportScript("[RAM]|Info=4 GB|[OS]|Info=Windows 7 Başlangıç Sürümü|Type=32|[JAVA]|Info=|[ARKSIGNER]|Info=0|"
                    "[AKIS]|Info=1",
                    "utf16le"),
       L"4 GB", L"", L"", L"Windows 7 Başlangıç Sürümü", L"32", L"", L"", L"", L"Yok", L"Var", {{}}, {{}}},
      {"blanks, case and a value longer than a profile value",
       ReportScript("[ram]|info =  2 GB  |[CPU]|Info=" + long_cpu + "|[netfr]|INFO=4,5,2"), L"2 GB",
       std::wstring(2047, L'x'), L"", L"", L"", L"", L"4.5.2", L"", L"", L"", {{}}, {{}}},
      {"ten drives and ten instances", ReportScript(ten_rows), L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", {}, {}},
  };
  for (int n = 1; n <= 10; ++n) {
    const std::wstring i = std::to_wstring(n);
    cases[3].disk.push_back({std::wstring(1, static_cast<wchar_t>(L'C' + n - 1)), i + L"00 GB", i + L" GB"});
    cases[3].sql.push_back({L"SQL" + i, L"1" + i + L".0", L"Sürüm " + i});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewWizard();
    UseScript(c.script);
    wizard->ReadSystemReport();
    EXPECT_EQ(wizard->record.report.ram, c.ram);
    EXPECT_EQ(wizard->record.report.cpu, c.cpu);
    EXPECT_EQ(wizard->record.report.screen, c.ekran);
    EXPECT_EQ(wizard->record.report.os, c.os);
    EXPECT_EQ(wizard->record.report.windows_bits, c.winbit);
    EXPECT_EQ(wizard->record.report.java, c.java);
    EXPECT_EQ(wizard->record.report.net_framework, c.netfr);
    EXPECT_EQ(wizard->record.report.windows_installer, c.wins);
    EXPECT_EQ(wizard->record.report.ark_signer, c.arksigner);
    EXPECT_EQ(wizard->record.report.akis, c.akis);
    for (size_t row = 0; row < c.disk.size(); ++row) EXPECT_EQ(wizard->record.report.disks[row + 1], c.disk[row]) << "disk " << row + 1;
    for (size_t row = 0; row < c.sql.size(); ++row) EXPECT_EQ(wizard->record.report.sql[row + 1], c.sql[row]) << "sql " << row + 1;
  }
  EXPECT_TRUE(answers.boxes.empty());
}

// Rows and presence texts that a report does not give keep what an earlier report put there; plain
// fields are overwritten, absent ones with an empty text.
TEST_F(Inspection, KeepsRowsAndPresenceThatALaterReportLacks_Locale) {
  UseScript(ReportScript(
      "[RAM]|Info=8 GB|[DISK1]|Name=C|T=100 GB|F=10 GB|[DISK2]|Name=  |T=50 GB|F=5 GB|[DISK3]|Name=E|T=2 TB|F=1 TB|"
      "[SQL]|INSTANCE1=SQLEXPRESS|VERSION1=15.0.2000.5|VERSIONNAME1=SQL Server 2019|"
      "INSTANCE2=ESKI|VERSION2=10.50.1600.1|VERSIONNAME2=SQL Server 2008 R2|[ARKSIGNER]|Info=0|[AKIS]|Info=1"));
  wizard->ReadSystemReport();
  EXPECT_EQ(wizard->record.report.disks[1], (std::array<std::wstring, 3>{L"C", L"100 GB", L"10 GB"}));
  EXPECT_EQ(wizard->record.report.disks[2], (std::array<std::wstring, 3>{}));  // not packed: row 2 stays empty
  EXPECT_EQ(wizard->record.report.disks[3], (std::array<std::wstring, 3>{L"E", L"2 TB", L"1 TB"}));
  EXPECT_EQ(wizard->record.report.ark_signer, L"Yok");
  EXPECT_EQ(wizard->record.report.akis, L"Var");

  UseScript(ReportScript(
      "[DISK1]|Name=C|T=100 GB|F=9 GB|[DISK4]|Name=F|T=64 GB|F=60 GB|"
      "[SQL]|INSTANCE1=SQLEXPRESS|VERSION1=15.0.4153.1|VERSIONNAME1=SQL Server 2019|[ARKSIGNER]|Info=Var"));
  wizard->ReadSystemReport();
  EXPECT_EQ(wizard->record.report.ram, L"");
  EXPECT_EQ(wizard->record.report.disks[1], (std::array<std::wstring, 3>{L"C", L"100 GB", L"9 GB"}));
  EXPECT_EQ(wizard->record.report.disks[3], (std::array<std::wstring, 3>{L"E", L"2 TB", L"1 TB"}));
  EXPECT_EQ(wizard->record.report.disks[4], (std::array<std::wstring, 3>{L"F", L"64 GB", L"60 GB"}));
  EXPECT_EQ(wizard->record.report.sql[1][1], L"15.0.4153.1");
  EXPECT_EQ(wizard->record.report.sql[2], (std::array<std::wstring, 3>{L"ESKI", L"10.50.1600.1", L"SQL Server 2008 R2"}));
  EXPECT_EQ(wizard->record.report.ark_signer, L"Yok");  // "Var" is no "1"
  EXPECT_EQ(wizard->record.report.akis, L"Var");
}

// The launch: one line in tools.bat, started in the program folder; a stale report is removed first, so
// the wizard waits for the new one even though the tool is slow.
TEST_F(Inspection, LaunchesTheToolInTheProgramFolderAndIgnoresAStaleReport_Locale) {
  WriteUtf8File(folder + L"system.ini", "[RAM]\r\nInfo=stale\r\n");
  UseScript(ReportScript("[RAM]|Info=32 GB", "ansi", 1500));
  wizard->ReadSystemReport();
  EXPECT_EQ(wizard->record.report.ram, L"32 GB");
  // tools.jar by its full path in the program folder, quoted; the argument as the tool has always had it.
  EXPECT_EQ(ReadBinaryFile(folder + L"tools.bat"), "\"" + app::WideToUtf8(folder) + "tools.jar\" \"sistemgereksinim\"\r\n");
  const auto log = ToolLog(folder);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].args, L"\"sistemgereksinim\"");
  EXPECT_EQ(_wcsicmp(WithoutTrailingBackslash(log[0].cwd).c_str(), WithoutTrailingBackslash(folder).c_str()), 0)
      << app::WideToUtf8(log[0].cwd);
}

// A tool that ends without writing its report: the wait ends with the tool, it is never started a second
// time, nothing is ticked from a report that never came, and the inspection is a failed step whose reason
// the page shows. The window answers messages all the while without taking input.
TEST_F(Inspection, AToolThatEndsWithoutAReportFailsTheInspection_Locale) {
  wizard->ReportCheckInterval = std::chrono::milliseconds(200);
  wizard->ReportSettleTime = std::chrono::milliseconds(200);
  UseScript("[report]\r\nnever=1\r\n");
  const HWND window = wizard->Handle();
  std::atomic<bool> waiting{true}, stop{false}, stopped{false};
  std::atomic<int> answered{0}, disabled_seen{0};
  std::thread watcher([&] {
    while (!stop) {
      DWORD_PTR result = 0;
      if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 3000, &result) && waiting) ++answered;
      if (!IsWindowEnabled(window) && waiting) ++disabled_seen;
      Sleep(20);
    }
    stopped = true;
  });

  Click(wizard->btnileri);
  waiting = false;
  stop = true;
  PumpUntil([&] { return stopped.load(); }, 10000);  // the watcher's last messages need this thread
  watcher.join();

  EXPECT_EQ(wizard->ActivePageIndex(), 1);
  EXPECT_EQ(ToolLog(folder).size(), 1u);
  ASSERT_TRUE(wizard->record.inspection.Failed());
  EXPECT_EQ(wizard->record.inspection.FailureOf()->Cause(), "tool_not_started");
  EXPECT_EQ(Ticks(*wizard), std::vector<bool>(8, false));
  EXPECT_EQ(app::MemoLines(wizard->edsistembilgi), std::vector<std::wstring>{wizard->record.inspection.Detail()});
  // The wait handled messages while the window took no input.
  EXPECT_GT(answered, 0);
  EXPECT_GT(disabled_seen, 0);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_TRUE(answers.boxes.empty());
}

// A tool that takes its time: the report comes late and is written in two halves a while apart, the way a
// slow Java program writes it. It is read once whole, from the one start of the tool.
TEST_F(Inspection, ALateReportWrittenInTwoHalvesIsReadWhole_Locale) {
  wizard->ReportCheckInterval = std::chrono::milliseconds(200);
  wizard->ReportSettleTime = std::chrono::milliseconds(300);
  UseScript(ReportScript("[RAM]|Info=16 GB|[DISK1]|Name=D|T=931,5 GB|F=120,5 GB|[NETFR]|Info=4.8|"
                         "[WINDOWSINSTALLER]|Info=5.0|[ARKSIGNER]|Info=1|[AKIS]|Info=1|[SQL]|INSTANCE1=SQLEXPRESS|"
                         "VERSION1=15.0.2000.5",
                         "ansi", 3000) +
            "split_ms=2000\r\n");
  wizard->ReadSystemReport();
  EXPECT_TRUE(wizard->record.inspection.Succeeded()) << app::WideToUtf8(wizard->record.inspection.Text());
  EXPECT_EQ(wizard->record.report.ram, L"16 GB");
  EXPECT_EQ(wizard->record.report.akis, L"Var");  // the second half's last entry
  EXPECT_EQ(ToolLog(folder).size(), 1u);
}

// The requirements page shows the report and, on a second visit, runs the tool again and evaluates
// afresh: memos do not double, item 3 is ticked again, items 0, 6 and 7 keep the user's choice.
TEST_F(Inspection, BackAndForwardEvaluatesAgain_Locale) {
  UseScript(ReportScript(
      "[RAM]|Info=8 GB|[CPU]|Info=Intel Core i5|[EKRAN]|Info=1366x768|[DISK1]|Name=C|T=237,5 GB|F=35,2 GB|"
      "[DISK3]|Name=E|T=931,5 GB|F=120,5 GB|[OS]|Info=Windows 10 Pro|Type=64|[JAVA]|Info=1,8|[NETFR]|Info=4.0.30319|"
      "[WINDOWSINSTALLER]|Info=5.0.19041.1|[SQL]|INSTANCE1=ESKI|VERSION1=10.50.1600.1|VERSIONNAME1=SQL Server 2008 R2|"
      "[ARKSIGNER]|Info=1|[AKIS]|Info=0"));
  const std::wstring point = UserDecimalSeparator() == L',' ? L"," : L".";
  const std::vector<std::wstring> hardware{L"CPU:Intel Core i5", L"RAM:8 GB", L"DISK(C):35,2 GB/237,5 GB",
                                           L"DISK(E):120,5 GB/931,5 GB", L"Ekran Çöz.:1366x768"};
  const std::vector<std::wstring> software{L"İşl.Sis:Windows 10 Pro 64", L"Java:1.8", L"Win.Inst.:5.0.19041.1",
                                           L"Net Fr.:4.0.30319", L"Sql:SQL Server 2008 R2 10.50.1600.1/ESKI",
                                           L"ArkSigner:Var", L"Akis:Yok"};
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 1);
  EXPECT_EQ(app::MemoLines(wizard->edsistembilgi), hardware);
  EXPECT_EQ(app::MemoLines(wizard->edyazilimbilgileri), software);
  EXPECT_EQ(Ticks(*wizard), (std::vector<bool>{false, false, true, true, false, true, false, false}));
  EXPECT_EQ(wizard->record.requirements.netfr, L"4" + point + L"0");
  EXPECT_EQ(wizard->record.requirements.wins, L"5" + point + L"0");
  EXPECT_EQ(GetFocus(), wizard->edsistembilgi);

  for (int item : {0, 3, 6, 7}) Click(wizard->chkgrp.items[static_cast<size_t>(item)]);
  Click(wizard->btngeri);
  ASSERT_EQ(wizard->ActivePageIndex(), 0);
  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 1);
  EXPECT_EQ(ToolLog(folder).size(), 2u);
  EXPECT_EQ(app::MemoLines(wizard->edsistembilgi), hardware);
  EXPECT_EQ(app::MemoLines(wizard->edyazilimbilgileri), software);
  EXPECT_EQ(Ticks(*wizard), (std::vector<bool>{true, false, true, true, false, true, true, true}));
  EXPECT_TRUE(answers.boxes.empty());
}

// The evaluation reads version texts with the user's decimal separator (run once in the default locale and
// once with LC_ALL=tr_TR.UTF-8); an unreadable text proposes the component and stops nothing.
TEST_F(Inspection, EvaluationFollowsTheUserLocale_Locale) {
  const bool comma = UserDecimalSeparator() == L',';
  struct Case {
    const char* report;
    // netfr and wins as the check leaves them, where the separator is '.' and where it is ','
    std::wstring netfr_point, netfr_comma, wins_point, wins_comma;
    std::vector<bool> ticks;  // items 1 to 5
  } cases[] = {
      {"[NETFR]|Info=4.5.2|[WINDOWSINSTALLER]|Info=3.1.4000.2435|[SQL]|INSTANCE1=SQLEXPRESS|VERSION1=15.0.2000.5|"
       "[ARKSIGNER]|Info=1|[AKIS]|Info=1",
       L"4.5", L"4,5", L"3.1", L"3,1", {false, false, false, false, false}},
      {"[NETFR]|Info=4.0|[WINDOWSINSTALLER]|Info=2.0|[SQL]|INSTANCE1=A|VERSION1=11.0.2100.60|INSTANCE2=B|"
       "VERSION2=9.00.1399|[ARKSIGNER]|Info=0|[AKIS]|Info=0",
       L"4.0", L"4,0", L"2.0", L"2,0", {true, true, true, true, true}},
      {"[NETFR]|Info=4,8|[WINDOWSINSTALLER]|Info=5|[SQL]|INSTANCE1=A|VERSION1=9.00.1399|INSTANCE2=B|"
       "VERSION2=15.0.2000.5|[AKIS]|Info=1",
       L"4.8", L"4,8", L"5", L"5", {true, false, false, true, false}},
      {"[NETFR]|Info=x.y|[WINDOWSINSTALLER]|Info=1a.0|[SQL]|INSTANCE1=A|VERSION1=1a.0|INSTANCE2=B|VERSION2=15.0.1|"
       "[ARKSIGNER]|Info=1|[AKIS]|Info=1",
       L"x,y", L"x,y", L"1a,", L"1a,", {true, true, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    NewWizard();
    UseScript(ReportScript(c.report));
    wizard->InspectMachine();
    EXPECT_EQ(wizard->record.requirements.netfr, comma ? c.netfr_comma : c.netfr_point);
    EXPECT_EQ(wizard->record.requirements.wins, comma ? c.wins_comma : c.wins_point);
    const auto ticks = Ticks(*wizard);
    EXPECT_EQ(std::vector<bool>(ticks.begin() + 1, ticks.begin() + 6), c.ticks);
    EXPECT_FALSE(app::MemoLines(wizard->edyazilimbilgileri).empty());
  }
  EXPECT_TRUE(answers.boxes.empty());
}

// Under a Turkish Windows (ANSI 1254, OEM 857): a program folder and an argument holding Turkish letters
// and '%' reach the tool intact through tools.bat and cmd, and an ANSI report with Turkish letters reads.
TEST_F(Inspection, TurkishLettersAndPercentArriveIntact_Locale) {
  if (GetACP() != 1254) GTEST_SKIP() << "needs the Turkish locale: run again with LC_ALL=tr_TR.UTF-8";
  EXPECT_EQ(UserDecimalSeparator(), L',');

  const std::wstring turkish = folder + L"Kurulum Dosyaları 100%\\";
  ASSERT_TRUE(CreateDirectoryW(turkish.c_str(), nullptr));
  InstallToolsDouble(turkish, ReportScript("[CPU]|Info=İşlemci Çift Çekirdek|[OS]|Info=Windows 10 Pro Türkçe|"
                                           "[NETFR]|Info=4,8|[WINDOWSINSTALLER]|Info=3.1.4000.2435"));
  app::SetProgramFolder(turkish);

  Click(wizard->btnileri);
  ASSERT_EQ(wizard->ActivePageIndex(), 1);
  EXPECT_EQ(wizard->record.report.cpu, L"İşlemci Çift Çekirdek");
  EXPECT_EQ(wizard->record.report.os, L"Windows 10 Pro Türkçe");
  EXPECT_EQ(wizard->record.requirements.netfr, L"4,8");
  EXPECT_EQ(wizard->record.requirements.wins, L"3,1");
  EXPECT_EQ(Ticks(*wizard), (std::vector<bool>{false, false, false, true, true, true, false, false}));

  const std::wstring target = L"D:\\Kurulum Dosyaları 100%\\Şirket Ğ";
  platform::LaunchTool(rules::ToolCommandLine(L"Velmora Data", target));
  EXPECT_TRUE(PumpUntil([&] { return platform::FileExists(turkish + L"Velmoracevap.ini"); }, 10000));

  const auto log = ToolLog(turkish);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].args, L"\"sistemgereksinim\"");
  EXPECT_EQ(log[1].args, L"\"Velmora Data\" \"" + target + L"\"");
  for (const auto& line : log) {
    EXPECT_EQ(WithoutTrailingBackslash(line.cwd), WithoutTrailingBackslash(turkish)) << app::WideToUtf8(line.cwd);
  }
  EXPECT_TRUE(answers.boxes.empty());
}
