#include "app/run_record.h"

#include <algorithm>

#include "app/exit_codes.h"
#include "rules/install_rules.h"

namespace app {

std::wstring StepOutcome::Text() const {
  switch (state_) {
    case State::kNotRun: return L"not run";
    case State::kSucceeded: return L"succeeded";
    case State::kFailed: return L"failed: " + LogText();
  }
  return L"?";
}

void RunRecord::StopRun(Stop why, const std::wstring& reason) {
  if (stop != Stop::kNone) return;  // the first stop is the one that ended the run
  stop = why;
  stop_reason = reason.empty() ? L"(no reason given)" : reason;
}

int RunRecord::FailedComponents() const {
  int failed = 0;
  for (const ComponentStep& step : components) failed += step.outcome.Failed() ? 1 : 0;
  return failed;
}

ComponentStep* RunRecord::Component(const std::wstring& name) {
  for (ComponentStep& step : components)
    if (step.name == name) return &step;
  return nullptr;
}

ComponentStep* RunRecord::CurrentComponent() {
  return install_position < components.size() ? &components[install_position] : nullptr;
}

bool RunRecord::QueueHas(std::wstring_view name) const {
  for (const ComponentStep& step : components)
    if (step.name == name) return true;
  return false;
}

void RunRecord::BuildQueue() {
  components.clear();
  install_position = 0;
  const size_t items = std::min(ticked.size(), rules::ComponentNames.size());
  for (size_t i = 0; i < items; ++i)
    if (ticked[i]) components.push_back({std::wstring(rules::ComponentNames[i])});
}

void RunRecord::ChooseDataStep(int step) {
  data_step = step;
  data_file.clear();
  const bool new_data = step == 0;
  primary_file = new_data ? data_folder + L"\\ahmb.mdf" : L"";
  log_file = new_data ? data_folder + L"\\ahmb_log.ldf" : L"";
  database_name = new_data ? L"AHBS" : L"";
  database_version = new_data ? L"SQL Server 2019" : L"(Bilinmiyor)";
}

int ExitCodeOf(const RunRecord& record) {
  switch (record.stop) {
    case Stop::kBadCommandLine: return exit_code::kBadCommandLine;
    case Stop::kSecondCopy: return exit_code::kAnotherSetupRunning;
    case Stop::kUnexpected: return exit_code::kUnexpected;
    default: break;
  }
  if (!record.unattended) return exit_code::kSuccess;
  if (record.stop == Stop::kExistingData) return exit_code::kExistingData;
  if (record.stop == Stop::kOther) return exit_code::kStopped;
  if (record.java.Failed()) return exit_code::kJavaFailed;
  if (record.data.Failed() || record.login.Failed()) return exit_code::kDatabaseFailed;
  if (record.inspection.Failed() || record.FailedComponents() > 0 || record.install_run.Failed() ||
      record.shortcut.Failed())
    return exit_code::kComponentFailed;
  return exit_code::kSuccess;
}

namespace {

rules::ResultStep StepOf(const std::wstring& name, const StepOutcome& outcome, const char* usual_cause = "") {
  rules::ResultStep step;
  step.name = name;
  step.outcome = outcome.Succeeded() ? rules::StepResult::kDone
                 : outcome.Failed()  ? rules::StepResult::kFailed
                                     : rules::StepResult::kNotRun;
  if (const velmora::Failure* failure = outcome.FailureOf()) {
    step.reason = failure->UserText();
    step.cause = failure->Cause().empty() ? usual_cause : failure->Cause();
  }
  step.seconds = outcome.Seconds();
  return step;
}

}  // namespace

rules::RunResult ResultOf(const RunRecord& record, int exit_code) {
  rules::RunResult result;
  result.exit_code = exit_code;
  result.exit_meaning = rules::ExitCodeMeaning(exit_code);
  result.steps.push_back(StepOf(L"inspection", record.inspection));
  result.steps.push_back(StepOf(L"location", record.location));
  for (const ComponentStep& component : record.components)
    result.steps.push_back(StepOf(L"component " + component.name, component.outcome, rules::cause::kComponentFailed));
  result.steps.push_back(StepOf(L"install run", record.install_run));
  result.steps.push_back(StepOf(L"shortcut", record.shortcut));
  result.steps.push_back(StepOf(L"data", record.data, rules::cause::kDatabaseFailed));
  result.steps.push_back(StepOf(L"login", record.login, rules::cause::kDatabaseFailed));
  result.steps.push_back(StepOf(L"java", record.java, rules::cause::kDownloadFailed));
  if (record.stop != Stop::kNone) {
    rules::ResultStep stop;
    stop.name = L"stop";
    stop.outcome = rules::StepResult::kFailed;
    stop.reason = record.stop_reason;
    stop.cause = record.stop == Stop::kExistingData     ? rules::cause::kExistingData
                 : record.stop == Stop::kBadCommandLine ? rules::cause::kAnswerFile
                 : record.stop == Stop::kSecondCopy     ? "second_copy"
                 : record.stop == Stop::kUnexpected     ? rules::cause::kUnexpected
                                                        : "stopped";
    result.steps.push_back(stop);
  }
  return result;
}

std::wstring OutcomeLine(const RunRecord& record, int exit_code) {
  return L"Exit code " + std::to_wstring(exit_code) + L": " + OutcomeText(record);
}

std::wstring OutcomeText(const RunRecord& record) {
  std::vector<std::wstring> failed;
  if (record.stop != Stop::kNone) failed.push_back(L"stopped: " + record.stop_reason);
  if (record.inspection.Failed()) failed.push_back(L"system report: " + record.inspection.LogText());
  if (record.location.Failed()) failed.push_back(L"install location: " + record.location.LogText());
  for (const ComponentStep& step : record.components)
    if (step.outcome.Failed()) failed.push_back(L"component " + step.name + L": " + step.outcome.LogText());
  if (record.install_run.Failed()) failed.push_back(L"install run: " + record.install_run.LogText());
  if (record.shortcut.Failed()) failed.push_back(L"desktop shortcut: " + record.shortcut.LogText());
  if (record.data.Failed()) failed.push_back(L"data step: " + record.data.LogText());
  if (record.login.Failed()) failed.push_back(L"login step: " + record.login.LogText());
  if (record.java.Failed()) failed.push_back(L"Java step: " + record.java.LogText());
  std::wstring line;
  if (failed.empty()) {
    int ran = 0;
    for (const ComponentStep& step : record.components) ran += step.outcome.Ran() ? 1 : 0;
    line += L"all went through (components installed: " + std::to_wstring(ran) + L"; data step " +
            record.data.Text() + L"; login step " + record.login.Text() + L"; Java step " + record.java.Text() + L")";
    return line;
  }
  line += L"failed: ";
  for (size_t i = 0; i < failed.size(); ++i) line += (i ? L"; " : L"") + failed[i];
  return line;
}

}  // namespace app
