// The setup log as a file: its head (byte-order mark, local time with offset, computer name), line shape,
// UTF-8, lines from several threads, masked secrets, a log that cannot be written, a path that is a link.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "support/wizard_support.h"

namespace {

// The lines after the file's head (its byte-order mark and first line, which the log writes itself).
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string head;
  std::getline(in, head);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::wstring> g_reports;
void RecordReport(const std::wstring& reason) { g_reports.push_back(reason); }

class LogFile : public testing::Test {
 protected:
  void SetUp() override {
    folder = FreshTestFolder();
    path = folder + L"kurulum günlüğü.log";
    g_reports.clear();
    app::log::SetTroubleReport(&RecordReport);
  }
  void TearDown() override {
    app::log::Close();
    app::log::SetTroubleReport(nullptr);
  }
  std::wstring folder, path;
};

}  // namespace

TEST_F(LogFile, TheFileStartsWithAByteOrderMarkTheLocalTimeAndTheComputer) {
  // A new file; an earlier log of that name is added to (ProgramLog.ALogFileNamedTwiceKeepsEveryRun).
  ASSERT_TRUE(app::log::Open(path));
  app::log::Write("wizard", L"next");
  const std::string text = ReadBinaryFile(path);
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  const std::string head = text.substr(3, text.find("\r\n") - 3);
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &size));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(head, m, std::regex(R"( +\d+\.\d{3} wizard +Log started (20\d\d-\d\d-\d\d \d\d:\d\d:\d\d) UTC([+-]\d\d):(\d\d) on computer (.+))")))
      << head;
  EXPECT_EQ(m[4].str(), app::WideToUtf8(computer));
  // The offset is the machine's own: the local time it gives, less the offset, is UTC.
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  FILETIME u{}, l{};
  SystemTimeToFileTime(&utc, &u);
  SystemTimeToFileTime(&local, &l);
  const long long minutes = ((static_cast<long long>(l.dwHighDateTime) << 32 | l.dwLowDateTime) -
                             (static_cast<long long>(u.dwHighDateTime) << 32 | u.dwLowDateTime)) / 600000000LL;
  const int sign = m[2].str()[0] == '-' ? -1 : 1;
  EXPECT_EQ(sign * (std::abs(std::stoi(m[2].str())) * 60 + std::stoi(m[3].str())), minutes) << head;
  EXPECT_EQ(LinesOf(text).size(), 1u);
}

TEST_F(LogFile, EachLineHasTheTimeTheSourceAndTheTextInUtf8) {
  ASSERT_TRUE(app::log::Open(path));
  EXPECT_EQ(app::log::Path(), path);
  app::log::Write("wizard", L"Sayfa gösterildi: İleri ğüşıöç");
  app::log::Write("install", L"first\r\nsecond");
  // The line is in the file while the log is still open.
  const auto lines = LinesOf(ReadBinaryFile(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"( +\d+\.\d{3} wizard +Sayfa gösterildi: İleri ğüşıöç)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"( +\d+\.\d{3} install +first)"))) << lines[1];
  // A second line of a text stays under the first, with no time of its own.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"( {20,}second)"))) << lines[2];
  app::log::Close();
  EXPECT_EQ(app::log::Path(), L"");
}

TEST_F(LogFile, LinesFromSeveralThreadsArriveWholeAndInOrderPerThread) {
  ASSERT_TRUE(app::log::Open(path));
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        app::log::Write("download", L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i) + L" end");
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = LinesOf(ReadBinaryFile(path));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  const std::regex shape(R"( +\d+\.\d{3} download +thread (\d) line (\d+) end)");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<size_t>(t)]++);
  }
}

TEST_F(LogFile, ARegisteredSecretNeverReachesTheFile) {
  ASSERT_TRUE(app::log::Open(path));
  const std::wstring password = L"Gİz'li;Şifre";
  app::log::AddSecret(password);
  app::log::AddSecret(L"");  // an empty secret masks nothing
  app::log::Write("database", L"CREATE LOGIN [velmora] WITH PASSWORD = N'Gİz''li;Şifre', CHECK_POLICY = OFF");
  app::log::Write("database", L"two lines\r\nGİz'li;Şifre and again Gİz'li;Şifre");
  const std::string text = ReadBinaryFile(path);
  EXPECT_EQ(text.find(app::WideToUtf8(password)), std::string::npos) << text;
  EXPECT_EQ(text.find("Gİz''li"), std::string::npos) << text;
  EXPECT_NE(text.find("WITH PASSWORD = N'***', CHECK_POLICY = OFF"), std::string::npos) << text;
  EXPECT_NE(text.find("*** and again ***"), std::string::npos) << text;
  EXPECT_NE(text.find("two lines"), std::string::npos);
}

TEST_F(LogFile, AMissingFolderIsMadeForTheLog) {
  const std::wstring deep = folder + L"yeni klasör\\alt\\kurulum.log";
  ASSERT_TRUE(app::log::Open(deep));
  app::log::Write("wizard", L"kept");
  EXPECT_NE(ReadBinaryFile(deep).find("kept"), std::string::npos);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(LogFile, ALogThatCannotBeOpenedIsReportedOnceAndWritingGoesOn) {
  // A folder on the way is a file: no folder can be made there.
  WriteUtf8File(folder + L"a file", "x");
  const std::wstring bad = folder + L"a file\\setup.log";
  EXPECT_FALSE(app::log::Open(bad));
  app::log::Write("wizard", L"dropped");
  app::log::Write("wizard", L"dropped too");
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find(bad), std::wstring::npos);
  EXPECT_EQ(app::log::Path(), L"");
  // A later, good log works again.
  ASSERT_TRUE(app::log::Open(path));
  app::log::Write("wizard", L"kept");
  EXPECT_NE(ReadBinaryFile(path).find("kept"), std::string::npos);
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(LogFile, APathThatIsALinkOrNoPlainFileIsNeverWrittenThrough) {
  // The attacker's side: the log's name, in a folder others can write to, is made a link to a file the
  // program must never empty, or to a folder, or names a device.
  const std::wstring victim = folder + L"victim.txt";
  WriteUtf8File(victim, "keep me");
  const std::wstring link = folder + L"kurulum.log";
  ASSERT_TRUE(MakeSymbolicLink(link, victim)) << "no symbolic link could be made here";
  if (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) {
    EXPECT_FALSE(app::log::Open(link));
    EXPECT_EQ(ReadBinaryFile(victim), "keep me");
  } else {
    // Wine 8 shows a Linux link to a file as the file itself, to every call: only Windows can show this.
    std::printf("note: this system shows a link to a file as the file; that case is left to Windows\n");
  }

  // A hard link is no reparse point: its name is the victim's second name.
  const std::wstring hard_link = folder + L"kurulum2.log";
  DeleteFileW(hard_link.c_str());  // a name left by an earlier run of the test in the same prefix
  ASSERT_TRUE(CreateHardLinkW(hard_link.c_str(), victim.c_str(), nullptr));
  EXPECT_FALSE(app::log::Open(hard_link));
  EXPECT_EQ(ReadBinaryFile(victim), "keep me");

  const struct {
    const char* name;
    std::wstring path;
  } refused[] = {
      {"a link to a folder", folder + L"klasöre bağlantı.log"},
      {"a folder", folder + L"klasör.log"},
      {"a device", L"\\\\.\\NUL"},
  };
  ASSERT_TRUE(CreateDirectoryW(refused[1].path.c_str(), nullptr));
  ASSERT_TRUE(MakeSymbolicLink(refused[0].path, refused[1].path));
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    g_reports.clear();
    EXPECT_FALSE(app::log::Open(c.path));
    EXPECT_NE(app::log::OpenFailure().find(L"düz bir dosya değil"), std::wstring::npos)
        << app::WideToUtf8(app::log::OpenFailure());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find(c.path), std::wstring::npos);
  }
  EXPECT_NE(GetFileAttributesW(refused[1].path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(LogPath, TheDefaultIsInTheTemporaryFolderWithTheStartTime) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring path = app::log::DefaultPath();
  EXPECT_EQ(path.rfind(temp, 0), 0u) << app::WideToUtf8(path);
  EXPECT_TRUE(std::regex_match(app::WideToUtf8(path.substr(wcslen(temp))),
                               std::regex(R"(VelmoraSetup_20\d{6}_\d{6}\.log)")))
      << app::WideToUtf8(path);
}

// The attacker's side: SYSTEM's temporary folder takes every user's files, so a user can leave a file
// under the name the next run's log will have, and read or forge what the run writes into it.
TEST_F(LogFile, AFileLeftUnderTheDefaultNameIsNeverWrittenTheLogTakesTheNextName) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::wstring suffix = L"_planted" + std::to_wstring(GetCurrentProcessId());
    const std::wstring planted = app::log::DefaultPath(suffix);
    const std::wstring second = planted.substr(0, planted.size() - 4) + L"_2.log";
    WriteUtf8File(planted, "someone else's file");
    const bool opened = app::log::OpenAtDefaultPlace(suffix);
    const std::wstring used = app::log::Path();
    app::log::Write("wizard", L"a line of the run");
    app::log::Close();
    const bool same_second = app::log::DefaultPath(suffix) == planted;
    const std::string planted_text = ReadBinaryFile(planted);
    const std::string second_text = ReadBinaryFile(second);
    DeleteFileW(planted.c_str());
    DeleteFileW(second.c_str());
    DeleteFileW(used.c_str());
    if (!same_second && used != second) continue;  // the clock moved on to the next second: try again
    ASSERT_TRUE(opened);
    EXPECT_EQ(used, second);
    EXPECT_EQ(planted_text, "someone else's file");
    EXPECT_NE(second_text.find("a line of the run"), std::string::npos);
    EXPECT_TRUE(g_reports.empty());
    return;
  }
  FAIL() << "the clock moved on in every attempt";
}
