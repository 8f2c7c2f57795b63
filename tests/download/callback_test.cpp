// The download's callbacks (its window procedure, the worker's thread entry, WinHTTP's status callback
// and the hand-over to the user-interface thread) let no exception out: each test makes one throw and
// sees the download window go on working.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/app.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "platform/files.h"
#include "support/download_support.h"
#include "support/wizard_support.h"

using DownloadCallbacks = DownloadTest;

namespace {

struct Disarm {
  ~Disarm() {
    app::InjectCallbackFailure(nullptr);
    app::log::Close();
  }
};

}  // namespace

TEST_F(DownloadCallbacks, AThrowInAnyDownloadCallbackLeavesTheWindowWorking) {
  const std::string body = platform::ReadFileBytes(server->control + L"good-x64.zip");
  struct Case {
    const char* where;
    const wchar_t* failure;  // how the download during which the callback throws fails; nullptr: it finishes
    const wchar_t* box;      // what the user is told; nullptr: nothing (a callback off the UI thread only logs)
  } cases[] = {
      {"download.window", nullptr, L"Sınama hatası: download.window."},      // the window procedure
      {"download.handover", nullptr, L"Sınama hatası: download.handover."},  // a text handed over
      {"http.status", nullptr, nullptr},  // WinHTTP's callback, on the worker thread
      // The thread entry: the download fails with its reason, for the step's owner to tell.
      {"download.thread", L"İndirme beklenmeyen bir hata ile durdu.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Disarm disarm;
    answers.boxes.clear();
    server->Script("body=good-x64.zip\nchunk=65536\n");
    const std::wstring log = folder + L"callbacks.log";
    ASSERT_TRUE(app::log::Open(log));
    app::InjectCallbackFailure(c.where);
    if (std::string(c.where) == "download.window") SendMessageW(window->Handle(), WM_NULL, 0, 0);
    const std::wstring file = folder + L"first.zip";
    ASSERT_TRUE(DownloadAndWait(Url(L"/p.zip"), file));
    app::InjectCallbackFailure(nullptr);
    // The failure did happen, inside that callback, and was logged there.
    EXPECT_NE(ReadBinaryFile(log).find("Sınama hatası: " + std::string(c.where)), std::string::npos) << ReadBinaryFile(log);
    if (c.failure) {
      EXPECT_EQ(DownloadError(), c.failure);
    } else {
      EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
    }
    EXPECT_EQ(answers.boxes.size(), c.box ? 1u : 0u);
    if (c.box && !answers.boxes.empty()) {
      EXPECT_EQ(answers.boxes[0].text, c.box);
    }
    if (!c.failure) {
      EXPECT_EQ(platform::ReadFileBytes(file), body);
    }

    // The next download through the same window works as if nothing had happened.
    server->Script("body=good-x64.zip\nchunk=65536\n");
    const std::wstring again = folder + L"again.zip";
    ASSERT_TRUE(DownloadAndWait(Url(L"/p.zip"), again));
    EXPECT_TRUE(Finished()) << app::WideToUtf8(DownloadError());
    EXPECT_EQ(platform::ReadFileBytes(again), body);
  }
}
