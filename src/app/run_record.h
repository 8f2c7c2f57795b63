#pragma once
// The run as a plain record: the choices it is made of and what became of each step. The wizard's
// handlers write it; the unattended pilot, the exit code and the log's outcome line read it. Nobody
// learns what happened by reading a control, a box text or a button flag.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "rules/failure.h"
#include "rules/report_rules.h"
#include "rules/requirements.h"
#include "rules/run_result.h"

namespace app {

// What became of one step. A failed step always carries its reason; a step that never ran says so.
class StepOutcome {
 public:
  enum class State { kNotRun, kSucceeded, kFailed };

  State state() const { return state_; }
  bool Ran() const { return state_ != State::kNotRun; }
  bool Succeeded() const { return state_ == State::kSucceeded; }
  bool Failed() const { return state_ == State::kFailed; }
  // The reason of a failure as the user reads it, or what a success left (a path); never empty for a
  // failure.
  const std::wstring& Detail() const { return detail_; }
  // The reason with what only the log gets (a system message, an error code): for the log and the result.
  std::wstring LogText() const { return failure_ ? failure_->LogText() : detail_; }
  // The failure itself, with its user text, its log detail and its cause; nullptr unless failed.
  const velmora::Failure* FailureOf() const { return failure_ ? &*failure_ : nullptr; }

  // The step begins: how long it takes is counted from here to its outcome.
  void Start() { started_ = std::chrono::steady_clock::now(), seconds_ = 0; }
  // Seconds from Start() to the outcome; 0 when the step was not started so.
  double Seconds() const { return seconds_; }

  void Succeed(const std::wstring& detail = L"") {
    state_ = State::kSucceeded, detail_ = detail, failure_.reset();
    Stop();
  }
  void Fail(const velmora::Failure& failure) {
    Stop();
    state_ = State::kFailed;
    failure_ = failure;
    detail_ = failure.UserText().empty() ? L"(no reason given)" : failure.UserText();
  }
  void Fail(const std::wstring& reason) { Fail(velmora::Failure(reason)); }
  void Reset() { state_ = State::kNotRun, detail_.clear(), failure_.reset(), started_.reset(), seconds_ = 0; }
  // "not run", "succeeded", "failed: <reason>"
  std::wstring Text() const;

 private:
  void Stop() {
    if (started_) seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - *started_).count();
  }
  State state_ = State::kNotRun;
  std::wstring detail_;
  std::optional<velmora::Failure> failure_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  double seconds_ = 0;
};

// One entry of the install queue: where it stands, and what became of it.
struct ComponentStep {
  enum class Phase {
    kQueued,     // not reached yet
    kRequested,  // its request file is written
    kStarted,    // the companion tool was started for it; the run waits for its response
  };
  std::wstring name;
  Phase phase = Phase::kQueued;
  // How long the run has waited for its response, once the wait is shown; empty before.
  std::optional<unsigned long long> waited_seconds;
  bool already_done = false;  // an earlier run installed it: not run again ("zaten kurulu")
  StepOutcome outcome;  // ran once its response came, or once it was given up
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

// The number of components the requirements page offers (rules::ComponentNames).
inline constexpr size_t kComponentChoices = 8;

struct RunRecord {
  // ---- the choices ----
  bool unattended = false;
  int machine_type = 0;  // 0 "Ana", 1 "Yedek"
  int user_type = 0;     // 0 "Yeni", 1 "Eski"
  // The ticks of the requirements page, by rules::ComponentNames' order: the evaluation sets some, the user
  // or the answer file the rest.
  std::array<bool, kComponentChoices> ticked{};
  // The components the answer file names in Bilesenler (indexes of rules::ComponentNames): those run even
  // when an earlier run installed them. nullopt: "Hesaplanan", or the interactive wizard.
  std::optional<std::vector<int>> named_components;
  std::wstring install_folder;
  // The data page: the step, the file it takes and where the data goes.
  int data_step = 0;          // 0 new data, 1 a data file, 2 a backup
  std::wstring data_folder;   // where the data files go; <install folder>\Data unless chosen
  std::wstring data_file;     // the chosen .mdf or .bak; for new data, the new data file
  std::wstring primary_file;  // the data file to attach, or the one the backup names
  std::wstring log_file;      // its log file
  std::wstring database_name;
  std::wstring database_version;  // as the page shows it: the data file's version, or "(Bilinmiyor)"
  std::wstring backup_logical_data, backup_logical_log;  // the backup's logical file names
  // A new main installation found data at the target (the page says so and stays).
  bool existing_data_at_target = false;

  // ---- what the run found ----
  rules::SystemReport report;
  rules::RequirementTicks requirements;  // what the evaluation of the report decided

  // ---- the steps, in the order they run ----
  StepOutcome inspection;      // the system report was read
  StepOutcome location;        // an install folder was proposed or chosen
  std::vector<ComponentStep> components;  // the install queue, in order
  size_t install_position = 0;            // the queue entry under way; components.size() once all answered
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
  // The queue entry under way; nullptr before the run and after its last entry.
  ComponentStep* CurrentComponent();
  bool QueueHas(std::wstring_view name) const;
  // The queue from the ticks, every entry not yet reached.
  void BuildQueue();
  // A data step chosen: its files and names start again from what the step takes by default.
  void ChooseDataStep(int step);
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

// The run as the result file holds it (rules/run_result.h): one step per outcome, with its reason and
// cause key; the caller adds the computer, the times, the command line and the log's name.
rules::RunResult ResultOf(const RunRecord& record, int exit_code);

// In words: what failed (the components by name, the data step, the login, the Java step, the stop) or
// that every step went through. Never empty.
std::wstring OutcomeText(const RunRecord& record);
// "Exit code <n>: " and the outcome text: the last line of every run's log.
std::wstring OutcomeLine(const RunRecord& record, int exit_code);

}  // namespace app
