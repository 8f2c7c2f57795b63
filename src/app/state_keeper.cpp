#include "app/state_keeper.h"

#include <windows.h>

#include <algorithm>

#include "base/error.h"
#include "base/log.h"
#include "platform/result_file.h"
#include "platform/run_state.h"
#include "rules/install_rules.h"

namespace app {
namespace {

rules::StepMark MarkOf(const StepOutcome& outcome, const rules::StepMark& before) {
  if (!outcome.Ran()) return before;
  const rules::StepState state = outcome.Succeeded() ? rules::StepState::kDone : rules::StepState::kFailed;
  if (before.state == state && !before.time.empty()) return before;
  return {state, platform::UtcNow()};
}

}  // namespace

void StateKeeper::Enable() {
  enabled_ = true;
  try {
    earlier_ = platform::ReadRunState();
  } catch (...) {
    log::Write("wizard", L"The setup state could not be read: " + CurrentFailure().LogText());
  }
  state_ = earlier_;
}

void StateKeeper::Disable() {
  enabled_ = false;
  begun_ = false;
  earlier_ = {};
  state_ = {};
  kept_earlier_.clear();
}

void StateKeeper::Begin(const std::wstring& version, const std::wstring& log_path) {
  if (!enabled_) return;
  begun_ = true;
  state_.version = version;
  state_.running = true;
  state_.last_run_process_id = GetCurrentProcessId();
  state_.last_run_start = platform::ThisProcessStart();
  state_.last_run_exit_code.reset();
  state_.last_run_log = log_path;
  state_.current_step = L"start";
  Write();
}

void StateKeeper::Save(const RunRecord& record, const std::wstring& current_step) {
  if (!enabled_ || !begun_) return;
  for (const ComponentStep& step : record.components) {
    for (size_t i = 0; i < rules::ComponentNames.size() && i < state_.components.size(); ++i)
      if (rules::ComponentNames[i] == step.name) state_.components[i] = MarkOf(step.outcome, state_.components[i]);
  }
  bool any_ran = false;
  for (const ComponentStep& step : record.components) any_ran = any_ran || step.outcome.Ran();
  if (any_ran || record.data.Ran()) {
    state_.install_folder = record.install_folder;
    state_.machine_type = record.machine_type;
    state_.user_type = record.user_type;
  }
  state_.data = MarkOf(record.data, state_.data);
  if (record.data.Succeeded()) state_.database_name = record.database_name;
  state_.login = MarkOf(record.login, state_.login);
  state_.java = MarkOf(record.java, state_.java);
  state_.shortcut = MarkOf(record.shortcut, state_.shortcut);
  state_.current_step = current_step;
  Write();
}

void StateKeeper::RecordProcesses(const std::vector<rules::ProcessMark>& marks) {
  if (!enabled_ || !begun_) return;
  std::vector<rules::ProcessMark> all = marks;
  for (const rules::ProcessMark& mark : kept_earlier_)
    if (std::find(all.begin(), all.end(), mark) == all.end()) all.push_back(mark);
  if (all == state_.running_processes) return;
  state_.running_processes = std::move(all);
  Write();
}

void StateKeeper::KeepEarlierProcesses(const std::vector<rules::ProcessMark>& marks) {
  if (!enabled_) return;
  kept_earlier_ = marks;
  if (begun_) RecordProcesses({});
}

void StateKeeper::Finish(const RunRecord& record, int exit_code) {
  if (!enabled_ || !begun_) return;
  state_.running = false;
  state_.last_run_exit_code = static_cast<std::uint32_t>(exit_code);
  Save(record, L"ended");
}

void StateKeeper::Write() {
  try {
    platform::WriteRunState(state_);
  } catch (...) {
    log::Write("wizard", L"The setup state could not be written: " + CurrentFailure().LogText());
  }
}

StateKeeper& RunStateKeeper() {
  static StateKeeper keeper;
  return keeper;
}

}  // namespace app
