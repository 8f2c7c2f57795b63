#pragma once
// The run as a plain record: the choices it is made of and what became of each step. The wizard's
// handlers write it; the unattended pilot, the exit code and the log's outcome line read it. Nobody
// learns what happened by reading a control, a box text or a button flag.
#include <optional>
#include <string>
#include <vector>

#include "rules/failure.h"

namespace app {

// What became of one step. A failed step always carries its reason; a step that never ran says so.
class StepOutcome {
 public:
  enum class State { kNotRun, kSucceeded, kFailed };

  State state() const { return state_; }
  bool Ran() const { return state_ != State::kNotRun; }
  bool Succeeded() const { return state_ == State::kSucceeded; }
  bool Failed() const { return state_ == State::kFailed; }
  // The reason of a failure (the failure's log text), or what a success left (a path); never empty for a
  // failure.
  const std::wstring& Detail() const { return detail_; }
  // The failure itself, with its user text, its log detail and its cause; nullptr unless failed.
  const velmora::Failure* FailureOf() const { return failure_ ? &*failure_ : nullptr; }

  void Succeed(const std::wstring& detail = L"") { state_ = State::kSucceeded, detail_ = detail, failure_.reset(); }
  void Fail(const velmora::Failure& failure) {
    state_ = State::kFailed;
    failure_ = failure;
    detail_ = failure.LogText().empty() ? L"(no reason given)" : failure.LogText();
  }
  void Fail(const std::wstring& reason) { Fail(velmora::Failure(reason)); }
  void Reset() { state_ = State::kNotRun, detail_.clear(), failure_.reset(); }
  // "not run", "succeeded", "failed: <reason>"
  std::wstring Text() const;

 private:
  State state_ = State::kNotRun;
  std::wstring detail_;
  std::optional<velmora::Failure> failure_;
};

struct ComponentStep {
  std::wstring name;
  StepOutcome outcome;
};

// Why a run ended before its end, when it did.
enum class Stop {
  kNone,
  kBadCommandLine,  // the command line or the answer file was refused; nothing was started
  kSecondCopy,      // another copy runs on this PC
  kUnexpected,      // an exception reached the top
  kExistingData,    // a new main installation would overwrite data at the target
  kOther,           // no drive with enough space, the window closed, an error the run cannot pass
};

struct RunRecord {
  // ---- the choices ----
  bool unattended = false;
  int machine_type = 0;  // 0 "Ana", 1 "Yedek"
  int user_type = 0;     // 0 "Yeni", 1 "Eski"
  std::wstring install_folder;
  int data_step = 0;     // 0 new data, 1 a data file, 2 a backup
  std::wstring database_name;
  std::wstring data_file;
  // A new main installation found data at the target (the page says so and stays).
  bool existing_data_at_target = false;

  // ---- the steps, in the order they run ----
  StepOutcome inspection;      // the system report was read
  StepOutcome location;        // an install folder was proposed or chosen
  std::vector<ComponentStep> components;  // the install queue, in order
  StepOutcome install_run;     // the run over the queue as a whole (its files, its launch)
  StepOutcome shortcut;        // the desktop shortcut (its path when made)
  StepOutcome data;            // attach or restore
  StepOutcome login;           // the application's login
  StepOutcome java;            // the Java fetch and its installer

  Stop stop = Stop::kNone;
  std::wstring stop_reason;

  void StopRun(Stop why, const std::wstring& reason);
  int FailedComponents() const;
  ComponentStep* Component(const std::wstring& name);
};

// The exit code the record gives. Precedence, first match wins:
//   a stop before anything ran (20 command line, 1618 second copy, 1 unexpected);
//   an interactive run otherwise ends with 0 (the user closed the wizard, whatever the steps did);
//   a stop of the run (24 existing data, 25 any other);
//   23 the Java step failed (it stops the run where it stands);
//   22 the data step or the login step failed, also when a component failed before it;
//   21 a component, the install run or the desktop shortcut failed;
//   0 otherwise.
int ExitCodeOf(const RunRecord& record);

// In words: what failed (the components by name, the data step, the login, the Java step, the stop) or
// that every step went through. Never empty.
std::wstring OutcomeText(const RunRecord& record);
// "Exit code <n>: " and the outcome text: the last line of every run's log.
std::wstring OutcomeLine(const RunRecord& record, int exit_code);

}  // namespace app
