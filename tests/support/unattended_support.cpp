#include "support/unattended_support.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "platform/files.h"
#include "support/wizard_support.h"
#include "wizard/unattended.h"

int RunUnattendedWalk(Tfrmsetup& wizard, const std::wstring& folder, const std::string& answer_file, int timeout_ms,
                      std::wstring* reason) {
  const std::wstring path = folder + L"cevap.ini";
  WriteUtf8File(path, "\xEF\xBB\xBF" + answer_file);
  const rules::AnswerFileReading reading = unattended::ReadAnswerFile(path);
  EXPECT_TRUE(reading.answers) << app::WideToUtf8(reading.error);
  if (!reading.answers) return -1;
  unattended::UnattendedRun run(wizard, *reading.answers);
  run.pilot_interval_ms = 50;
  run.Start(nullptr);
  const bool ended = PumpUntil([&] { return run.Finished(); }, timeout_ms);
  if (reason) *reason = run.Reason();
  return ended ? run.ExitCode() : -1;
}

std::wstring ToolStarts(const std::wstring& folder) {
  const std::wstring log = folder + L"tools_double.log";
  if (!platform::FileExists(log)) return L"";
  std::wstring text = app::Utf8ToWide(ReadBinaryFile(log));
  std::wstring bare = folder;
  if (!bare.empty() && bare.back() == L'\\') bare.pop_back();
  for (size_t at = text.find(bare); at != std::wstring::npos; at = text.find(bare, at + 8))
    text.replace(at, bare.size(), L"<folder>");
  return text;
}
