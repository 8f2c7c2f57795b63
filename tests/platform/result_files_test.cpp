// The result file and its copy on disk, and the fleet report made by the real VelmoraSetup.exe from a
// folder of result files.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "app/app.h"
#include "base/text.h"
#include "platform/result_file.h"
#include "rules/run_result.h"
#include "support/wizard_support.h"

namespace {

using rules::StepResult;

std::wstring Fresh() {
  std::wstring folder = FreshTestFolder();
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}

struct PcRun {
  const wchar_t* computer;
  int day;             // of May 2024: the later run of a computer has the later day
  int exit_code;
  const char* cause;   // of the failed step; nullptr: every step done
  const wchar_t* step;
  bool preflight = false;
};

rules::RunResult ResultOf(const PcRun& run, const std::wstring& log = L"VelmoraSetup.log") {
  rules::RunResult r;
  r.preflight = run.preflight;
  r.computer = run.computer;
  r.user = L"KLINIK\\kurulum";
  r.started = rules::IsoUtc(2024, 5, run.day, 9, 0, 0);
  r.ended = rules::IsoUtc(2024, 5, run.day, 9, 12, 30);
  r.version = L"1.4.0.0";
  r.command_line = rules::MaskedCommandLine(L"VelmoraSetup.exe /answers=cevap.ini /quiet /password=Gizli1");
  r.exit_code = run.exit_code;
  r.exit_meaning = rules::ExitCodeMeaning(run.exit_code);
  r.log = log;
  r.steps.push_back({L"inspection", StepResult::kDone, L"", "", 14});
  if (run.cause) r.steps.push_back({run.step, StepResult::kFailed, L"ayrıntı: " + std::wstring(run.step), run.cause, 2});
  return r;
}

}  // namespace

TEST(ResultFile, WrittenWholeAndReplacedWhole) {
  const std::wstring folder = Fresh();
  const std::wstring path = folder + L"\\VelmoraSetup.json";
  rules::RunResult first = ResultOf({L"PC-1", 1, 0, nullptr, L""});
  platform::WriteResultFile(path, first);
  rules::RunResult second = ResultOf({L"PC-1", 2, 22, rules::cause::kNotSysadmin, L"data"});
  platform::WriteResultFile(path, second);
  // One file, the second result whole; no temporary file left beside it.
  EXPECT_EQ(FilesIn(folder), std::vector<std::wstring>{L"VelmoraSetup.json"});
  const rules::RunResult read = rules::FromJson(ReadBinaryFile(path));
  EXPECT_EQ(read.exit_code, 22);
  ASSERT_EQ(read.steps.size(), 2u);
  EXPECT_EQ(read.steps[1].cause, "not_sysadmin");
  EXPECT_EQ(read.command_line, L"VelmoraSetup.exe /answers=cevap.ini /quiet /password=***");
  // A folder that is not there: a failure, and no file anywhere.
  EXPECT_THROW(platform::WriteResultFile(folder + L"\\yok\\r.json", first), velmora::Failure);
  EXPECT_FALSE(Exists(folder + L"\\yok"));
  RemoveTree(folder);
}

TEST(ResultFile, CopiedToTheComputersFolder) {
  const std::wstring folder = Fresh();
  const std::wstring log = folder + L"\\VelmoraSetup.log", result = folder + L"\\VelmoraSetup.json";
  WriteUtf8File(log, "günlük\r\n");
  platform::WriteResultFile(result, ResultOf({L"PC-1", 1, 0, nullptr, L""}));
  const std::wstring share = folder + L"\\paylasim";
  ASSERT_TRUE(CreateDirectoryW(share.c_str(), nullptr));
  // Twice: the second copy replaces the first.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(platform::CopyRunFiles(share, L"KLİNİK-07", log, result).has_value());
  std::vector<std::wstring> copied = FilesIn(share + L"\\KLİNİK-07");
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::wstring>{L"VelmoraSetup.json", L"VelmoraSetup.log"}));
  EXPECT_EQ(ReadBinaryFile(share + L"\\KLİNİK-07\\VelmoraSetup.json"), ReadBinaryFile(result));
  // A share that is not a network share, a computer name that is a path, a share that is not there:
  // failures to log, nothing written.
  for (const auto& [where, computer] : std::vector<std::pair<std::wstring, std::wstring>>{
           {share, L"..\\..\\x"}, {share + L"\\yok\\daha", L"PC-1"}}) {
    const auto failure = platform::CopyRunFiles(where, computer, log, result);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->UserText().empty());
  }
  EXPECT_TRUE(platform::CopyToShare(share, L"PC-1", log, result).has_value());  // a drive path, not \\server\share
  EXPECT_FALSE(Exists(share + L"\\PC-1"));
  RemoveTree(folder);
}

// Twenty result files, as twenty clinic PCs' runs would leave them on the share (one folder per PC, an
// older run beside a newer one on three PCs), plus a damaged file and a list of expected PCs: the real
// exe's page and CSV carry the right counts and groups. The page stays in the build folder for the
// screenshot (scripts/report-screenshot.sh).
TEST(FleetReportProgram, TwentyResultsGiveTheRightGroupsAndCounts) {
  const std::wstring share = app::ExeFolder() + L"fleet-report";
  RemoveTree(share);
  ASSERT_TRUE(CreateDirectoryW(share.c_str(), nullptr));
  namespace c = rules::cause;
  const PcRun runs[] = {
      {L"KLINIK-01", 3, 0, nullptr, L""},
      {L"KLINIK-02", 3, 0, nullptr, L""},
      {L"KLINIK-03", 3, 0, nullptr, L""},
      {L"KLINIK-04", 3, 0, nullptr, L""},
      {L"KLINIK-05", 3, 0, nullptr, L""},
      {L"KLINIK-06", 1, 22, c::kNotSysadmin, L"data"},        // older: replaced by its success below
      {L"KLINIK-06", 3, 0, nullptr, L""},
      {L"KLINIK-07", 3, 22, c::kNotSysadmin, L"data"},
      {L"KLINIK-08", 3, 22, c::kNotSysadmin, L"login"},
      {L"KLINIK-09", 3, 25, c::kRestartPending, L"preflight: restart", true},
      {L"KLINIK-10", 3, 25, c::kNoSpace, L"location"},
      {L"KLINIK-11", 3, 21, c::kToolNotStarted, L"inspection"},
      {L"KLINIK-12", 3, 21, c::kComponentFailed, L"Sql Server 2019"},
      {L"KLINIK-13", 3, 21, c::kComponentSilent, L"Akis"},
      {L"KLINIK-14", 3, 23, c::kDownloadRefused, L"java"},
      {L"KLINIK-15", 3, 23, c::kDownloadFailed, L"java"},
      {L"KLINIK-16", 3, 23, c::kProxy, L"java"},
      {L"KLINIK-17", 3, 20, c::kAnswerFile, L"answer file"},
      {L"KLINIK-18", 3, 25, c::kNotElevated, L"preflight: account", true},
      {L"KLINIK-19", 1, 0, nullptr, L""},                       // older: its newer run failed
      {L"KLINIK-19", 2, 22, c::kNotSysadmin, L"data"},
      {L"KLINIK-20", 2, 0, nullptr, L""},
      {L"KLINIK-20", 1, 1, nullptr, L""},
  };
  int n = 0;
  for (const PcRun& run : runs) {
    const std::wstring folder = share + L"\\" + run.computer;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring name = L"VelmoraSetup_" + std::to_wstring(++n);
    platform::WriteResultFile(folder + L"\\" + name + L".json", ResultOf(run, name + L".log"));
    WriteUtf8File(folder + L"\\" + name + L".log", "günlük\r\n");
  }
  WriteUtf8File(share + L"\\KLINIK-03\\yarim.json", "{\"format\": 1, \"computer\": \"KLINIK-03\", \"sta");
  const std::wstring expect = app::ExeFolder() + L"fleet-expected.txt";
  WriteUtf8File(expect, "KLINIK-01\r\nklinik-02\r\nKLINIK-21\r\nKLINIK-22\r\n");
  const std::wstring out = share + L"\\rapor.html";

  const std::wstring exe = app::ExeFolder() + L"VelmoraSetup.exe";
  std::wstring command = L"\"" + exe + L"\" /report=\"" + share + L"\" /out=\"" + out + L"\" /expect=\"" + expect +
                         L"\" /quiet";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, app::ExeFolder().c_str(),
                             &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 12345;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);

  const std::wstring page = app::Utf8ToWide(ReadBinaryFile(out));
  auto has = [&](const std::wstring& part) { return page.find(part) != std::wstring::npos; };
  // 22 PCs: 20 with results (7 succeeded, 13 failed) and 2 expected without one.
  EXPECT_TRUE(has(L"id=\"count-all\"><b>22</b>")) << app::WideToUtf8(page.substr(0, 3000));
  EXPECT_TRUE(has(L"id=\"count-ok\"><b>7</b>"));
  EXPECT_TRUE(has(L"id=\"count-bad\"><b>13</b>"));
  EXPECT_TRUE(has(L"id=\"count-wait\"><b>2</b>"));
  for (const wchar_t* group :
       {L"SQL Server'da yönetici değil: 3 PC", L"Yeniden başlatma bekliyor: 1 PC", L"Yeterli boş disk alanı yok: 1 PC",
        L"Yardımcı araç (tools.jar) başlatılamadı: 1 PC", L"Bir bileşen kurulamadı: 1 PC",
        L"Bir bileşen süresi içinde yanıt vermedi: 1 PC", L"İndirilen paket reddedildi: 1 PC", L"İndirme başarısız: 1 PC",
        L"Vekil sunucu (proxy) üzerinden bağlanılamadı: 1 PC", L"Cevap dosyası hatalı: 1 PC",
        L"Yönetici olarak çalıştırılmadı: 1 PC"})
    EXPECT_TRUE(has(group)) << app::WideToUtf8(group);
  EXPECT_FALSE(has(L"Nedeni kaydedilmemiş"));  // KLINIK-20's unexpected error is older than its success
  EXPECT_TRUE(has(L"KLINIK-07, KLINIK-08, KLINIK-19"));
  EXPECT_TRUE(has(L"KLINIK-21, KLINIK-22"));
  EXPECT_TRUE(has(L"Okunamayan sonuç dosyaları: 1"));
  EXPECT_TRUE(has(L"yarim.json"));
  EXPECT_TRUE(has(L"VelmoraSetup_21.log"));  // KLINIK-19's newer run links its own log
  EXPECT_FALSE(has(L"VelmoraSetup_20.log"));
  const std::string csv = ReadBinaryFile(share + L"\\rapor.csv");
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 20 + 2);
}

TEST(FleetReportProgram, AFolderThatIsNotThereEndsWithItsCodeAndNoPage) {
  const std::wstring exe = app::ExeFolder() + L"VelmoraSetup.exe";
  const std::wstring folder = Fresh();
  const std::wstring log = folder + L"\\rapor.log";
  std::wstring command = L"\"" + exe + L"\" /report=\"" + folder + L"\\yok\" /out=\"" + folder + L"\\r.html\" /quiet /log=\"" +
                         log + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, app::ExeFolder().c_str(),
                             &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 12345;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 25u);
  EXPECT_FALSE(Exists(folder + L"\\r.html"));
  EXPECT_NE(ReadBinaryFile(log).find("Fleet report failed"), std::string::npos);
  RemoveTree(folder);
}
