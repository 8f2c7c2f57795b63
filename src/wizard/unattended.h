#pragma once
// The unattended run: the same wizard, the same pages and handlers, with nobody at the keyboard. An
// answerer stands behind app::UserAnswers and answers every question by fixed rules; a pilot presses, on
// a short timer, the buttons a person would press, page after page. What the interactive wizard does,
// the unattended run does, because it is the interactive wizard.
//
// The rules of the answerer:
//   1. A component reports failure ("Yes" goes on): Yes; the component is recorded as failed.
//   2. A component is over its time limit ("Yes" keeps waiting): No; it is given up and recorded as failed.
//   3. The backup does not read as a backup ("Yes" takes it anyway): No; the data step has failed.
//   4. Any other question: its first button (OK / Yes).
//   5. The folder browser gives the answer file's install folder; the open-file dialog its data file.
// Which question is being put the answerer learns from the question's kind, which the code that asks
// passes along (app::Question), never from a box's text or buttons. The pilot writes its choices into the
// record, has the pages show them and presses the buttons; it never reads or types into a control. What
// happened, and so the exit code, is read from the record too.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/run_record.h"
#include "rules/answer_file.h"
#include "wizard/pilot_seat.h"

namespace unattended {

// Reads and checks an answer file: the rules' checks plus what needs the machine (the file and the data
// file exist; cmd can carry the install folder in the OEM code page). The error is Turkish.
rules::AnswerFileReading ReadAnswerFile(const std::wstring& path);

class UnattendedRun : public app::UserAnswers {
 public:
  enum class Step { kWelcome, kRequirements, kLocation, kInstalling, kData, kJava, kDone };

  UnattendedRun(PilotSeat& wizard, rules::Answers answers);
  ~UnattendedRun() override;
  UnattendedRun(const UnattendedRun&) = delete;
  UnattendedRun& operator=(const UnattendedRun&) = delete;

  // Puts the answerer in place and starts the pilot's timer. finished runs once, when the run has its code.
  void Start(std::function<void(int exit_code)> finished);
  bool Finished() const { return step_ == Step::kDone; }
  // From the wizard's run record, once finished.
  int ExitCode() const { return exit_code_; }
  // In words: what failed, or that all went through.
  const std::wstring& Reason() const { return reason_; }

  // How often the pilot looks at the wizard, and how long it waits for Java after its installer started.
  UINT pilot_interval_ms = 200;
  unsigned long long java_wait_ms = 30ull * 60 * 1000;

  // app::UserAnswers
  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override;
  int Ask(app::Question question, HWND owner, const std::wstring& text, const std::wstring& caption,
          UINT flags) override;
  std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& instruction, UINT flags) override;
  std::optional<std::wstring> OpenFile(HWND owner, const std::wstring& filter) override;

  // One look at the wizard; the pilot's timer calls it.
  void Fly();

 private:
  bool Press(PilotSeat::Button button);
  void GoForward();
  void Finish();
  void StopRun(app::Stop why, const std::wstring& reason);
  void OnRequirementsPage();
  void OnLocationPage();
  void OnDataPage();

  PilotSeat& wizard_;
  rules::Answers answers_;
  std::function<void(int)> finished_;
  Step step_ = Step::kWelcome;
  int exit_code_ = 0;
  std::wstring reason_;
  bool busy_ = false;        // a press is under way (its handler may run nested message loops)
  bool page_set_ = false;    // the current page's choices have been made
  int page_seen_ = -1;
  bool java_started_ = false;
  unsigned long long java_started_ms_ = 0;
  UINT_PTR timer_ = 0;
};

}  // namespace unattended
