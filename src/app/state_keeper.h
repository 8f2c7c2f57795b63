#pragma once
// The run's state on the PC (platform/run_state.h): read when the run starts, written from the run record
// as each step ends and when the run ends, so that a cut run leaves a true partial state and a rerun
// finishes the job. Only the program's own run keeps it (Enable); a wizard made by a test keeps nothing.
#include <string>
#include <vector>

#include "app/run_record.h"
#include "rules/run_state.h"

namespace app {

class StateKeeper {
 public:
  // The program's run: reads what earlier runs left. Without it every call below does nothing and the
  // earlier state is empty.
  void Enable();
  bool Enabled() const { return enabled_; }
  // Back to keeping nothing, the earlier state forgotten (a test that played the program's run).
  void Disable();
  // What earlier runs left (empty when not enabled).
  const rules::RunState& Earlier() const { return earlier_; }
  // This run begins: the state says so (its process, its start, its log) before any step.
  void Begin(const std::wstring& version, const std::wstring& log_path);
  // The record's steps that ran, with the step the run is at; a failure to write is logged, never thrown.
  void Save(const RunRecord& record, const std::wstring& current_step);
  // The processes the current component's companion tool runs (platform::ToolRun::Processes): the state
  // holds them, written at once when the list changed, so that a rerun after a kill waits for those still
  // at work before it starts an installer of its own. An empty list clears them when the step ends. The
  // earlier run's processes handed to KeepEarlierProcesses stay in the list beside them.
  void RecordProcesses(const std::vector<rules::ProcessMark>& marks);
  // The earlier run's processes that were still at work when this run stopped waiting for them: they stay
  // in the state (a run after this one waits for them too) until they have ended.
  void KeepEarlierProcesses(const std::vector<rules::ProcessMark>& marks);
  // The run has ended with its code.
  void Finish(const RunRecord& record, int exit_code);

 private:
  void Write();
  bool enabled_ = false;
  bool begun_ = false;
  rules::RunState earlier_;
  rules::RunState state_;
  std::vector<rules::ProcessMark> kept_earlier_;
};

// The one keeper of the process.
StateKeeper& RunStateKeeper();

}  // namespace app
