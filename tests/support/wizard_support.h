#pragma once
// What the wizard tests share: a fresh program folder per test, the companion-tool double in it,
// scripted dialog answers, message pumping.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/answers_support.h"
#include "wizard/setup_window.h"

// Handles this thread's messages for about ms milliseconds.
void PumpFor(int ms);
// Handles messages until done() is true or timeout_ms passes; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeout_ms);

// A folder of its own for the running test: C:\velmora-tests\<suite>.<name>\ (emptied first).
std::wstring FreshTestFolder();
void RemoveTree(const std::wstring& folder);
void WriteUtf8File(const std::wstring& path, const std::string& text);
std::string ReadBinaryFile(const std::wstring& path);
// Text as UTF-16 bytes after their byte-order mark, as Notepad saves "Unicode" (little-endian) files.
std::string Utf16WithMark(const std::wstring& text, bool big_endian = false);
// A symbolic link at link pointing to target (an existing file): through Windows where it can make one,
// else, under Wine, a Linux symbolic link made by ln, which Wine shows as a link. False when neither works.
bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target);

// Removes the setup's state that runs leave in the registry (HKLM, 64-bit view), so that a test starts as
// on a PC no run has touched.
void ForgetRunState();

// What a killed earlier run left: the installer double still at work (it lingers until the file `release`
// appears), its process in the setup state as that run recorded it (id and start time), and this
// process's state keeper reading that state. When it goes, the double is let go and waited for, the keeper
// keeps nothing again and the state is forgotten.
class EarlierRunAtWork {
 public:
  explicit EarlierRunAtWork(const std::wstring& release);
  ~EarlierRunAtWork();
  EarlierRunAtWork(const EarlierRunAtWork&) = delete;
  EarlierRunAtWork& operator=(const EarlierRunAtWork&) = delete;
  bool Started() const { return process_ != nullptr; }
  unsigned long Id() const { return id_; }
  bool Running() const;
  // Lets the double end and waits for it.
  void Release();

 private:
  std::wstring release_;
  void* process_ = nullptr;
  unsigned long id_ = 0;
};

// The Java folders the page flow looks for.
void SetJavaFolders(bool program_files, bool program_files_x86);

// Copies the companion-tool double into folder as "tools.jar" and writes its script ("tools_double.ini").
void InstallToolsDouble(const std::wstring& folder, const std::string& script_ini);
// A script whose report arrives at once: a machine with D: (120 GB free), no SQL Server.
extern const char kQuickReportScript[];

// Short waits for a test's wizard (the program keeps its own, which WizardWindow checks): a report is
// read 200 ms after it is seen, and a download window opened by the page flow starts its fetch 200 ms
// after it is shown. The report checks and the install timer keep their second: under a loaded Wine the
// companion tool's cmd may still hold tools.bat open that long, and the next start must not meet it.
void UseShortWaits(Tfrmsetup& wizard);

class WizardTest : public testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // Presses a button as the user would (the click goes through the window procedure and its error box).
  void Click(HWND button);

  std::wstring folder;  // the program folder, with its trailing backslash
  ScriptedAnswers answers;
  std::unique_ptr<Tfrmsetup> wizard;
};
