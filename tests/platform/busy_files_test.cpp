// A scanner holding a file that the program writes, deletes or renames: another thread holds it open
// without delete or write sharing for half a second (Wine enforces share modes as Windows does), and the
// program's own file operations wait it out.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "support/wizard_support.h"

namespace {

struct Holder {
  std::wstring path;
  DWORD share;
  DWORD hold_ms;
  HANDLE held;  // set once the file is open
};

DWORD WINAPI HoldThread(LPVOID parameter) {
  auto* holder = static_cast<Holder*>(parameter);
  HANDLE file = CreateFileW(holder->path.c_str(), GENERIC_READ, holder->share, nullptr, OPEN_EXISTING, 0, nullptr);
  SetEvent(holder->held);
  if (file == INVALID_HANDLE_VALUE) return 1;
  Sleep(holder->hold_ms);
  CloseHandle(file);
  return 0;
}

}  // namespace

TEST(BusyFiles, AFileHeldByAScannerForHalfASecondIsWrittenDeletedOrRenamedAfterRetries) {
  const std::wstring folder = FreshTestFolder();
  ASSERT_TRUE(app::log::Open(folder + L"kurulum.log"));
  const struct {
    const char* name;
    DWORD share;  // the scanner's share mode
    void (*act)(const std::wstring& folder);
    const char* expected;  // tools.bat's content afterwards; nullptr: gone
  } cases[] = {
      {"write over a file held without write sharing", FILE_SHARE_READ | FILE_SHARE_DELETE,
       [](const std::wstring& f) { platform::WriteFileBytes(f + L"tools.bat", "new\r\n"); }, "new\r\n"},
      {"delete a file held without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE,
       [](const std::wstring& f) { EXPECT_TRUE(platform::DeleteFileIfExists(f + L"tools.bat")); }, nullptr},
      {"rename a .part onto a held file", FILE_SHARE_READ,
       [](const std::wstring& f) {
         platform::WriteFileBytes(f + L"tools.bat.part", "renamed\r\n");
         platform::RenameFile(f + L"tools.bat.part", f + L"tools.bat");
       },
       "renamed\r\n"},
      {"tools.bat written anew while the old one is held", FILE_SHARE_READ,
       [](const std::wstring& f) { platform::WriteBatchFile(f + L"tools.bat", L"java -jar tools.jar"); },
       "java -jar tools.jar\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteUtf8File(folder + L"tools.bat", "old\r\n");
    Holder holder{folder + L"tools.bat", c.share, 500, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE thread = CreateThread(nullptr, 0, &HoldThread, &holder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(holder.held, INFINITE);
    const std::string log_before = ReadBinaryFile(folder + L"kurulum.log");
    EXPECT_NO_THROW(c.act(folder));
    WaitForSingleObject(thread, INFINITE);
    DWORD held_ok = 1;
    GetExitCodeThread(thread, &held_ok);
    EXPECT_EQ(held_ok, 0u) << "the scanner could not open the file";
    CloseHandle(thread);
    CloseHandle(holder.held);
    if (c.expected) {
      EXPECT_EQ(ReadBinaryFile(folder + L"tools.bat"), c.expected);
    } else {
      EXPECT_FALSE(platform::FileExists(folder + L"tools.bat"));
    }
    // Each retry is logged with the file; nothing is left under a temporary name.
    const std::string log = ReadBinaryFile(folder + L"kurulum.log").substr(log_before.size());
    EXPECT_NE(log.find("held by another program"), std::string::npos) << log;
    EXPECT_NE(log.find("retry 1/10 in 200 ms"), std::string::npos) << log;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"*.new").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << app::WideToUtf8(found.cFileName);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  app::log::Close();
}

TEST(BusyFiles, AFileHeldForGoodFailsAfterTheRetriesAndLeavesNoNewFile) {
  const std::wstring folder = FreshTestFolder();
  WriteUtf8File(folder + L"tools.bat", "old\r\n");
  HANDLE held = CreateFileW((folder + L"tools.bat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    platform::WriteBatchFile(folder + L"tools.bat", L"java -jar tools.jar");
    ADD_FAILURE() << "a file held for good was replaced";
  } catch (const velmora::Failure& e) {
    EXPECT_NE(e.UserText().find(L"tools.bat"), std::wstring::npos) << app::WideToUtf8(e.UserText());
  }
  CloseHandle(held);
  EXPECT_EQ(ReadBinaryFile(folder + L"tools.bat"), "old\r\n");
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"*.new").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}
