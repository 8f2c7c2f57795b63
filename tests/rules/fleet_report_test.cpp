#include "rules/fleet_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rules::StepResult;

// A result file of one computer: its end time (minutes after 08:00), exit code and failed steps' causes.
rules::ResultFileReading File(const std::wstring& computer, int ended_minute, int exit_code,
                              std::vector<std::string> failed_causes = {}, const std::wstring& path = L"") {
  rules::RunResult r;
  r.computer = computer;
  r.started = rules::IsoUtc(2024, 5, 2, 8, 0, 0);
  r.ended = rules::IsoUtc(2024, 5, 2, 8 + ended_minute / 60, ended_minute % 60, 0);
  r.exit_code = exit_code;
  r.log = L"VelmoraSetup.log";
  r.steps.push_back({L"inspection", StepResult::kDone, L"", "", 3});
  for (const std::string& cause : failed_causes)
    r.steps.push_back({L"step " + std::wstring(cause.begin(), cause.end()), StepResult::kFailed, L"neden", cause, 1});
  return {path.empty() ? L"\\\\srv\\k\\" + computer + L"\\r" + std::to_wstring(ended_minute) + L".json" : path, r, L""};
}

rules::ResultFileReading Broken(const std::wstring& path) { return {path, std::nullopt, L"Sonuç dosyası bozuk: x"}; }

std::wstring Groups(const rules::FleetReport& report) {
  std::wstring text;
  for (const auto& group : report.groups) {
    text += std::wstring(group.cause.begin(), group.cause.end()) + L":";
    for (const auto& pc : group.computers) text += L" " + pc;
    text += L"; ";
  }
  return text;
}

std::wstring Rows(const rules::FleetReport& report) {
  std::wstring text;
  for (const auto& row : report.rows) text += row.result.computer + L"@" + row.result.ended.substr(11, 5) + L" ";
  return text;
}

}  // namespace

TEST(FleetReport, NewestPerComputerGroupsAndCounts) {
  const struct {
    const char* what;
    std::vector<rules::ResultFileReading> files;
    std::vector<std::wstring> expected;
    size_t computers, succeeded, failed, not_yet_run, malformed;
    std::wstring rows, groups;
  } cases[] = {
      {"nothing at all", {}, {}, 0, 0, 0, 0, 0, L"", L""},
      {"a later success replaces an earlier failure, in either order",
       {File(L"PC1", 10, 22, {"not_sysadmin"}), File(L"PC1", 40, 0), File(L"PC2", 40, 0), File(L"PC2", 10, 21, {"no_space"})},
       {}, 2, 2, 0, 0, 0, L"PC1@08:40 PC2@08:40 ", L""},
      {"names match without regard to case (Turkish İ too); the newest keeps its spelling",
       {File(L"klinik-pc", 5, 0), File(L"KLİNİK-PC", 50, 25, {"restart_pending"})},
       {}, 1, 0, 1, 0, 0, L"KLİNİK-PC@08:50 ", L"restart_pending: KLİNİK-PC; "},
      {"groups largest first; a PC with three causes is in three groups; a failure without a cause has its group",
       {File(L"A", 1, 25, {"not_sysadmin", "restart_pending", "jar_association"}), File(L"B", 1, 22, {"not_sysadmin"}),
        File(L"C", 1, 1), File(L"D", 1, 0), File(L"E", 1, 21, {"component_failed", "component_failed"})},
       {}, 5, 1, 4, 0, 0, L"A@08:01 B@08:01 C@08:01 D@08:01 E@08:01 ",
       L"not_sysadmin: A B; jar_association: A; component_failed: E; : C; restart_pending: A; "},
      {"an interactive run ends with 0 but a failed step still counts as failed",
       {File(L"PC", 3, 0, {"download_failed"})}, {}, 1, 0, 1, 0, 0, L"PC@08:03 ", L"download_failed: PC; "},
      {"malformed files are listed and do not stop the others",
       {Broken(L"\\\\srv\\k\\z.json"), File(L"PC", 3, 0), Broken(L"\\\\srv\\k\\a.json")}, {}, 1, 1, 0, 0, 2,
       L"PC@08:03 ", L""},
      {"expected computers without a result are not yet run; a repeat and a case variant count once",
       {File(L"PC1", 3, 0), File(L"PC2", 3, 23, {"no_java"})}, {L"pc1", L"PC3", L"PC4", L"pc3"}, 4, 1, 1, 2, 0,
       L"PC1@08:03 PC2@08:03 ", L"no_java: PC2; "},
      {"equal end times: the later start wins, then the greater path",
       {File(L"PC", 9, 0, {}, L"b.json"), File(L"PC", 9, 21, {"component_silent"}, L"c.json"),
        File(L"PC", 9, 0, {}, L"a.json")},
       {}, 1, 0, 1, 0, 0, L"PC@08:09 ", L"component_silent: PC; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const rules::FleetReport report = rules::BuildFleetReport(c.files, c.expected);
    EXPECT_EQ(report.computers, c.computers);
    EXPECT_EQ(report.succeeded, c.succeeded);
    EXPECT_EQ(report.failed, c.failed);
    EXPECT_EQ(report.not_yet_run, c.not_yet_run);
    EXPECT_EQ(report.malformed.size(), c.malformed);
    EXPECT_EQ(Rows(report), c.rows);
    EXPECT_EQ(Groups(report), c.groups);
  }
}

TEST(FleetReport, ExpectedListAndLogLinks) {
  EXPECT_EQ(rules::ExpectedComputers(L"\xFEFFPC1\r\n  pc2 \n\n# yorum\n;x\nPC1\nPc2\r\nPC3"),
            (std::vector<std::wstring>{L"PC1", L"pc2", L"PC3"}));
  // The log is looked for beside the result, by file name only, whatever folder the result names.
  auto file = File(L"PC", 1, 0, {}, L"\\\\srv\\kayıtlar\\PC\\r.json");
  file.result->log = L"..\\..\\Windows\\win.ini";
  const auto report = rules::BuildFleetReport({file}, {});
  ASSERT_EQ(report.rows.size(), 1u);
  EXPECT_EQ(report.rows[0].log_path, L"\\\\srv\\kayıtlar\\PC\\win.ini");
  EXPECT_EQ(rules::FileUrl(report.rows[0].log_path), L"file://srv/kay%C4%B1tlar/PC/win.ini");
  EXPECT_EQ(rules::FileUrl(L"C:\\a b\\x#1.log"), L"file:///C:/a%20b/x%231.log");
}

TEST(FleetReport, PageEscapesEveryValueAndHasNoScript) {
  auto hostile = File(L"<script>alert(1)</script>", 2, 22, {"not_sysadmin"});
  hostile.result->version = L"\"><img src=x onerror=alert(1)>";
  hostile.result->steps.back().reason = L"a & b <i>";
  hostile.result->log = L"x\".log";
  auto ok = File(L"PC-OK", 2, 0);
  const auto report = rules::BuildFleetReport({hostile, ok, Broken(L"C:\\r\\<b>.json")}, {L"PC-WAIT"});
  const std::wstring page = rules::FleetReportHtml(report, L"\\\\srv\\k", L"2024-05-02 10:00 UTC");
  EXPECT_EQ(page.find(L"<script"), std::wstring::npos);
  EXPECT_EQ(page.find(L"<img"), std::wstring::npos);
  EXPECT_EQ(page.find(L"<i>"), std::wstring::npos);
  EXPECT_EQ(page.find(L"<b>.json"), std::wstring::npos);
  EXPECT_NE(page.find(L"&lt;script&gt;alert(1)&lt;/script&gt;"), std::wstring::npos);
  EXPECT_NE(page.find(L"a &amp; b &lt;i&gt;"), std::wstring::npos);
  EXPECT_NE(page.find(L"SQL Server'da yönetici değil: 1 PC"), std::wstring::npos);
  EXPECT_NE(page.find(L"id=\"count-bad\"><b>1</b><span>Başarısız"), std::wstring::npos);
  EXPECT_NE(page.find(L"id=\"count-wait\"><b>1</b><span>Henüz çalışmadı"), std::wstring::npos);
  EXPECT_NE(page.find(L"Okunamayan sonuç dosyaları: 1"), std::wstring::npos);
  EXPECT_NE(page.find(L"PC-WAIT"), std::wstring::npos);
  // Nothing outside the page: no link to a style sheet, a picture or a script.
  EXPECT_EQ(page.find(L"url("), std::wstring::npos);
  EXPECT_EQ(page.find(L"<link"), std::wstring::npos);
  EXPECT_EQ(page.find(L"http"), std::wstring::npos);
}

TEST(FleetReport, CsvAsTurkishExcelOpensIt) {
  auto a = File(L"PC;1", 2, 22, {"not_sysadmin"});
  a.result->steps.back().reason = L"=HYPERLINK(\"x\")";
  a.result->steps.back().name = L"veri";
  const auto report = rules::BuildFleetReport({a, File(L"-PC2", 2, 0)}, {L"PC3"});
  const std::string csv = rules::FleetReportCsv(report);
  ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  const std::string expected =
      "\xEF\xBB\xBF"
      "Bilgisayar;Son \xC3\xA7" "al\xC4\xB1\xC5\x9F" "ma (UTC);T\xC3\xBCr;S\xC3\xBCr\xC3\xBCm;\xC3\x87\xC4\xB1k\xC4\xB1\xC5\x9F"
      " kodu;Sonu\xC3\xA7;Ba\xC5\x9F" "ar\xC4\xB1s\xC4\xB1z ad\xC4\xB1mlar;Neden anahtarlar\xC4\xB1;S\xC3\xBCre (sn);G\xC3\xBCnl\xC3\xBCk\r\n"
      "'-PC2;2024-05-02 08:02;Kurulum;;0;Ba\xC5\x9F" "ar\xC4\xB1l\xC4\xB1;;;120;\\\\srv\\k\\-PC2\\VelmoraSetup.log\r\n"
      "\"PC;1\";2024-05-02 08:02;Kurulum;;22;Ba\xC5\x9F" "ar\xC4\xB1s\xC4\xB1z;\"veri: =HYPERLINK(\"\"x\"\")\";not_sysadmin;120;"
      "\"\\\\srv\\k\\PC;1\\VelmoraSetup.log\"\r\n"
      "PC3;;;;;Hen\xC3\xBCz \xC3\xA7" "al\xC4\xB1\xC5\x9Fmad\xC4\xB1;;;;\r\n";
  EXPECT_EQ(csv, expected);
}
