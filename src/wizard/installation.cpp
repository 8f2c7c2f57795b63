// The installation run: queue, one step per timer tick, the companion tool's request/response files.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/app.h"
#include "app/side_work.h"
#include "app/state_keeper.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/launcher.h"
#include "platform/run_state.h"
#include "platform/shell_link.h"
#include "platform/tool_files.h"
#include "rules/install_rules.h"
#include "rules/run_result.h"
#include "rules/run_state.h"
#include "wizard/setup_window.h"

namespace {

constexpr wchar_t kShortcutName[] = L"Velmora Aile Hekimliği Bilgi Sistemi.lnk";

ULONGLONG LimitMs(std::chrono::milliseconds limit) {
  return limit.count() > 0 ? static_cast<ULONGLONG>(limit.count()) : 0;
}

std::wstring RequestFile(const std::wstring& name) { return app::ProgramFolder() + name + L"istek.ini"; }
std::wstring ResponseFile(const std::wstring& name) { return app::ProgramFolder() + name + L"cevap.ini"; }

enum StatusMessage : size_t { kPreparing = 0, kStarted = 1, kInstalled = 2, kNotInstalled = 3 };

std::wstring StatusLine(const std::wstring& name, StatusMessage message) {
  return name + L" " + std::wstring(rules::InstallMessages[message]);
}

unsigned long long Seconds(ULONGLONG ms) { return (ms + 500) / 1000; }

}  // namespace

void Tfrmsetup::ShowInstalling(const app::RunRecord& run) {
  using Phase = app::ComponentStep::Phase;
  std::vector<std::wstring> lines;
  for (size_t i = 0; i < run.components.size(); ++i) {
    const app::ComponentStep& step = run.components[i];
    if (step.already_done) {
      lines.push_back(step.name + L" zaten kurulu");
      continue;
    }
    if (step.phase >= Phase::kRequested) lines.push_back(StatusLine(step.name, kPreparing));
    if (step.phase >= Phase::kStarted) lines.push_back(StatusLine(step.name, kStarted));
    // The outcome's line once the run has moved past the step (a failure's question comes first).
    if (step.outcome.Ran() && i < run.install_position)
      lines.push_back(StatusLine(step.name, step.outcome.Succeeded() ? kInstalled : kNotInstalled));
    else if (!step.outcome.Ran() && step.waited_seconds)
      lines.push_back(rules::WaitingLine(step.name, *step.waited_seconds));
  }
  if (run.install_run.Succeeded()) lines.emplace_back(rules::kRunFinishedLine);
  app::MemoSetLines(edprogramloadlist, lines);
}

void Tfrmsetup::StartInstallRun() {
  if (record.components.empty()) return;
  record.install_run.Reset();
  record.shortcut.Reset();
  for (auto& component : record.components) component = {component.name};
  record.install_position = 0;
  // A response left by an earlier run must never be taken as this run's answer.
  std::vector<std::wstring> stale;
  for (const auto& component : record.components) {
    stale.push_back(RequestFile(component.name));
    stale.push_back(ResponseFile(component.name));
  }
  stale.push_back(RequestFile(std::wstring(rules::kMainProduct)));
  stale.push_back(ResponseFile(std::wstring(rules::kMainProduct)));
  for (const auto& file : stale) {
    if (!platform::DeleteFileIfExists(file)) {
      SetActivePageIndex(2);
      const velmora::Failure failure(L"\"" + file +
                                     L"\" dosyası silinemedi; bu dosyayı kullanan programı kapatıp yeniden deneyiniz");
      record.install_run.Fail(failure);
      throw failure;
    }
  }
  // The install folder belongs to administrators: a new one is made so, one under a link is refused, one
  // that users may write (an earlier installation made it so) is kept with a warning.
  try {
    platform::InstallFolderReady ready;
    const std::wstring folder = record.install_folder;
    app::RunAside([&] { ready = platform::PrepareInstallFolder(folder); });
    if (!ready.warning.empty()) app::log::Write("install", L"Warning: " + ready.warning);
  } catch (const velmora::Failure& e) {
    // A folder that cannot be made is left to the components to report, as before; one under a link is
    // refused.
    if (e.Kind() != velmora::FailureKind::kRefused) {
      app::log::Write("install", L"The install folder could not be made now: " + e.LogText());
    } else {
      SetActivePageIndex(2);
      record.location.Fail(e);
      record.install_run.Fail(e);
      throw;
    }
  }
  std::wstring queue;
  for (const auto& component : record.components) queue += (queue.empty() ? L"" : L", ") + component.name;
  app::log::Write("install", L"Install run started; target " + record.install_folder + L"; queue: " + queue);
  app::RunStateKeeper().Save(record, L"install run");
  component_wait_ = {};
  // The earlier run's processes are waited for once per run (the Java step may have waited already).
  if (!earlier_wait_.over) earlier_wait_ = {};
  component_tool_ = {};
  shortcut_step_taken_ = false;
  ShowInstalling(record);
  app::SetEnabled(btngeri, false);
  app::SetEnabled(btnileri, false);
  tmrload.SetEnabled(true);
}

// One step of the run per tick: the request and the tool's start, then the wait for the response. Each
// rule below holds for the interactive and the unattended run alike:
//   1. the step under way is record.CurrentComponent(); it moves on only when the step has an outcome;
//   2. a failure of the tick itself (a file that cannot be read or written, a tool that cannot start) is
//      shown and the next tick tries again; past the wait limit the same question as for a silent
//      component is put, and "no" gives the component up;
//   3. a question is asked with the timer held, so that no further tick (and no further box) comes meanwhile.
void Tfrmsetup::tmrloadTimer() {
  app::ComponentStep* step = record.CurrentComponent();
  if (!step || tick_running_) return;
  const size_t entry = record.install_position;
  const std::wstring name = step->name;
  // The tick's file work and the tool's start run aside (the window keeps painting and answering); a
  // tick that comes meanwhile finds this one running and is passed over.
  const app::ScopedFlag running(tick_running_);
  const auto start_wait = [&] {
    if (component_wait_.entry != entry) component_wait_ = {entry, GetTickCount64(), LimitMs(InstallWaitLimit)};
  };
  // Rule 2's question: true when the user keeps waiting; the limit is armed again then.
  const auto keep_waiting = [&](ULONGLONG elapsed) {
    tmrload.SetEnabled(false);
    const int answer = app::Ask(app::Question::kKeepWaiting, rules::WaitLimitQuestion(name, Seconds(elapsed)), L"Uyarı",
                                MB_YESNO | MB_ICONQUESTION);
    tmrload.SetEnabled(true);
    // An answer that came while the question was open is read on the next tick, whatever was chosen.
    if (answer == IDYES || platform::FileExists(ResponseFile(name))) {
      component_wait_.next_question_ms = GetTickCount64() - component_wait_.started_ms + LimitMs(InstallWaitLimit);
      app::log::Write("install", name + L": waiting on");
      return true;
    }
    app::log::Write("install", name + L": given up waiting");
    return false;
  };
  try {
    // No installer of this run starts while one of a killed earlier run is still at work.
    if (WaitingForEarlierRun()) return;
    // A component an earlier run installed is not run again, unless the answer file names it.
    const rules::RunState& earlier = app::RunStateKeeper().Earlier();
    for (size_t i = 0; i < rules::ComponentNames.size(); ++i) {
      if (rules::ComponentNames[i] != name || !rules::ComponentDone(earlier, i, record.named_components)) continue;
      app::log::Write("install", name + L": found done by an earlier run (" + earlier.components[i].time +
                                     L"); not run again");
      step->already_done = true;
      step->outcome.Succeed(L"zaten kurulu");
      FinishComponent();
      return;
    }
    const std::wstring request = RequestFile(name);
    const std::wstring response = ResponseFile(name);
    // A response counts once the tool has closed it and it stays the same between two looks; half a
    // response is read again on the next tick.
    platform::ToolFile answer;
    bool requested = false;
    const auto settle_ms = static_cast<unsigned>(std::max<long long>(0, ReportSettleTime.count()));
    app::RunAside([&] {
      answer = platform::ReadToolFileWhenWhole(response, settle_ms);
      requested = answer.state != platform::ToolFileState::kMissing || platform::FileExists(request);
    });
    const bool answered = answer.state == platform::ToolFileState::kWhole;

    if (!requested) {
      app::RunAside([&] { platform::WriteFileBytes(request, ""); });
      if (step->phase == app::ComponentStep::Phase::kQueued) step->outcome.Start();
      step->phase = std::max(step->phase, app::ComponentStep::Phase::kRequested);
      ShowInstalling(record);
      app::RunStateKeeper().Save(record, L"component " + name);  // a cut from here on is at this component
      const auto arguments = rules::ArgumentsForComponent(name, record.install_folder, record.report.windows_bits);
      try {
        RunComponentSetup(name, arguments.folder, arguments.extra);
      } catch (const velmora::Failure& failure) {
        // Without its request file the step is taken again on the next tick.
        platform::DeleteFileIfExists(request);
        if (failure.Cause() != rules::cause::kToolNotStarted) throw;
        // The tool cannot start (no tools.jar, nothing to open a .jar, cmd failed): no answer can come,
        // so the component fails now instead of after the whole wait.
        app::log::Write("install", name + L": the companion tool did not start: " + failure.LogText());
        step->outcome.Fail(failure);
        ShowInstalling(record);
        const bool was_running = tmrload.Enabled();
        tmrload.SetEnabled(false);
        app::ShowErrorBox(app::WithFullStop(failure.UserText()));
        if (was_running) tmrload.SetEnabled(true);
        FinishComponent();
        return;
      }
      step->phase = app::ComponentStep::Phase::kStarted;
      ShowInstalling(record);
      component_wait_ = {entry, GetTickCount64(), LimitMs(InstallWaitLimit)};
      return;
    }

    // The processes the tool has started by now (it may start more while it works) go into the state.
    app::RunStateKeeper().RecordProcesses(component_tool_.Processes());
    if (!answered) {
      start_wait();
      const ULONGLONG elapsed = GetTickCount64() - component_wait_.started_ms;
      step->waited_seconds = Seconds(elapsed);
      ShowInstalling(record);
      if (elapsed < component_wait_.next_question_ms) return;
      app::log::Write("install", name + L": no answer after " + std::to_wstring(Seconds(elapsed)) + L" s");
      if (keep_waiting(elapsed)) return;
      step->outcome.Fail(velmora::Failure(L"no answer within " + std::to_wstring(Seconds(elapsed)) + L" s")
                             .WithCause("component_silent"));
    } else {
      std::wstring text;
      app::RunAside([&] { text = rules::ResponseText(platform::DecodeTextBytes(answer.bytes)); });
      const ULONGLONG since = component_wait_.entry == entry ? GetTickCount64() - component_wait_.started_ms : 0;
      app::log::Write("install", name + L": answer after " + std::to_wstring(Seconds(since)) + L" s: " + text);
      step->waited_seconds.reset();
      if (rules::IsFailureResponse(text)) {
        // The component has failed before the question is put; the question is only whether to go on.
        step->outcome.Fail(velmora::Failure(L"the companion tool reported: " + text).WithCause("component_failed"));
        ShowInstalling(record);
        tmrload.SetEnabled(false);
        if (app::Ask(app::Question::kGoOnAfterFailure, text, L"Uyarı", MB_YESNO | MB_DEFBUTTON2) != IDYES) {
          app::log::Write("install", L"Install run stopped after the failure of " + name);
          record.install_run.Fail(L"stopped after the failure of " + name);
          return;  // stopped for good
        }
        tmrload.SetEnabled(true);
      } else {
        step->outcome.Succeed();
      }
    }
    FinishComponent();
  } catch (...) {
    const velmora::Failure failure = app::CurrentFailure();
    record.install_run.Fail(failure);
    app::log::Write("install", name + L": " + failure.LogText());
    const bool was_running = tmrload.Enabled();
    tmrload.SetEnabled(false);
    app::ShowErrorBox(app::WithFullStop(failure.UserText()));
    if (was_running) tmrload.SetEnabled(true);
    start_wait();
    const ULONGLONG elapsed = GetTickCount64() - component_wait_.started_ms;
    if (!was_running || elapsed < component_wait_.next_question_ms || keep_waiting(elapsed)) return;
    velmora::Failure given_up(failure.Kind(), failure.UserText(), failure.Detail(), failure.Code());
    given_up.WithCause(failure.Cause().empty() ? "tool_not_started" : failure.Cause());
    step->outcome.Fail(given_up);
    record.install_run.Reset();
    FinishComponent();
  }
}

void Tfrmsetup::FinishComponent() {
  app::ComponentStep* step = record.CurrentComponent();
  if (!step) return;
  step->waited_seconds.reset();
  // The step is over: its processes are no longer this run's concern.
  component_tool_ = {};
  app::RunStateKeeper().RecordProcesses({});
  if (!step->already_done)
    app::log::Write("install", step->name + (step->outcome.Succeeded() ? L": installed" : L": failed"));
  ++record.install_position;
  ShowInstalling(record);
  app::RunStateKeeper().Save(record, L"component " + step->name);
  if (record.CurrentComponent()) return;

  app::log::Write("install", L"Install run finished");
  record.install_run.Succeed();
  ShowInstalling(record);
  DesktopShortcutStep();
  app::SetEnabled(btnileri, true);
}

bool Tfrmsetup::WaitingForEarlierRun() {
  if (earlier_wait_.over) return false;
  const std::vector<rules::ProcessMark>& marks = app::RunStateKeeper().Earlier().running_processes;
  std::vector<rules::ProcessMark> running;
  if (!marks.empty()) app::RunAside([&] { running = platform::ProcessesStillRunning(marks); });
  if (running.empty()) {
    if (earlier_wait_.started_ms != 0)
      app::log::Write("install", L"The processes of the earlier run have ended; the install run goes on");
    earlier_wait_.over = true;
    app::RunStateKeeper().KeepEarlierProcesses({});
    return false;
  }
  const ULONGLONG now = GetTickCount64();
  if (earlier_wait_.started_ms == 0) earlier_wait_.started_ms = now;
  const ULONGLONG elapsed = now - earlier_wait_.started_ms;
  std::wstring ids;
  for (const rules::ProcessMark& mark : running) ids += (ids.empty() ? L"" : L", ") + std::to_wstring(mark.id);
  if (elapsed >= LimitMs(InstallWaitLimit)) {
    app::log::Write("install", L"Stopped waiting after " + std::to_wstring(Seconds(elapsed)) + L" s for " +
                                   std::to_wstring(running.size()) + L" processes of the earlier run: " + ids +
                                   L"; the install run goes on");
    earlier_wait_.over = true;
    app::RunStateKeeper().KeepEarlierProcesses(running);
    return false;
  }
  if (elapsed >= earlier_wait_.next_log_ms) {
    app::log::Write("install", L"waiting for " + std::to_wstring(running.size()) + L" processes of the earlier run: " +
                                   ids);
    const ULONGLONG interval = std::max<ULONGLONG>(1, LimitMs(EarlierRunLogInterval));
    earlier_wait_.next_log_ms = (elapsed / interval + 1) * interval;
  }
  return true;
}

void Tfrmsetup::DesktopShortcutStep() {
  if (shortcut_step_taken_) return;
  shortcut_step_taken_ = true;
  // The shortcut leads to the product: it is made only when the product is there, installed by this run's
  // component or an earlier run's (a shortcut to a program that is not there is a broken icon on every
  // desktop).
  const std::wstring product_name(rules::kMainProduct);
  const app::ComponentStep* product = record.Component(product_name);
  const bool ran_here = product && product->outcome.Ran() && !product->already_done;
  bool due = false;
  if (ran_here) {
    due = product->outcome.Succeeded();
    if (!due) app::log::Write("install", L"No desktop shortcut: the product's component failed");
  } else {
    const rules::RunState& earlier = app::RunStateKeeper().Earlier();
    size_t item = 0;
    while (item < rules::ComponentNames.size() && rules::ComponentNames[item] != product_name) ++item;
    const bool done_earlier = item < earlier.components.size() &&
                              earlier.components[item].state == rules::StepState::kDone;
    const std::wstring exe = rules::ProductExePath(record.install_folder);
    bool exe_there = false;
    if (done_earlier && !exe.empty()) app::RunAside([&] { exe_there = platform::FileExists(exe); });
    if (!done_earlier)
      app::log::Write("install", L"No desktop shortcut: the product was not installed, in this run or an earlier one");
    else if (!exe_there)
      app::log::Write("install", L"No desktop shortcut: an earlier run installed the product, but its program is not "
                                 L"there: " + exe);
    else
      app::log::Write("install", L"The product was installed by an earlier run (" + earlier.components[item].time +
                                     L"); its desktop shortcut is made");
    due = done_earlier && exe_there;
  }
  if (!due) return;
  const std::wstring target = record.install_folder;
  // A shortcut that cannot be made is reported; the run still ends and the user can go on.
  record.shortcut.Start();
  try {
    app::RunAside([&] { CreateDesktopShortcut(target + L"\\Source\\VelmoraAHBS.exe", L"", target + L"\\Source\\"); });
  } catch (...) {
    const velmora::Failure failure = app::CurrentFailure();
    record.shortcut.Fail(failure);
    app::log::Write("install", L"Desktop shortcut not made: " + failure.LogText());
    app::ShowErrorBox(app::WithFullStop(failure.UserText()));
  }
  app::RunStateKeeper().Save(record, L"shortcut");
}

void Tfrmsetup::RunComponentSetup(const std::wstring& name, const std::wstring& folder, const std::wstring& extra) {
  if (name.empty()) return;
  platform::CheckBatchValue(folder, L"Kurulum klasörü");
  platform::CheckBatchValue(extra, name + L" kurulum bilgisi");
  const bool main_new_user = record.machine_type == 0 && record.user_type == 0;
  const std::wstring command = rules::ComponentCommandLine(name, folder, extra, main_new_user);
  app::log::Write("install", name + L": starting the companion tool: " + command);
  app::RunAside([&] {
    // One level only; a folder that cannot be made is left to the tool to report.
    if (!platform::DirectoryExists(folder)) platform::CreateDir(folder);
    component_tool_ = platform::LaunchTool(command);
  });
  app::RunStateKeeper().RecordProcesses(component_tool_.Processes());
}

void Tfrmsetup::CreateDesktopShortcut(const std::wstring& target, const std::wstring& arguments,
                                      const std::wstring& working_folder) {
  // The desktop the PC's user sees: the common one when the run is SYSTEM's or another account's than the
  // session's user (IT's credentials, a deployment tool), else the running user's own.
  const platform::ShortcutDesktop desktop = platform::DesktopForShortcut(hwnd_);
  app::log::Write("install", L"Shortcut goes on " + std::wstring(desktop.common ? L"the common desktop" : L"the user's desktop") +
                                 L": " + desktop.reason);
  const std::wstring link = desktop.folder + L"\\" + kShortcutName;
  platform::SaveShellLink(link, {target, arguments, working_folder, SW_SHOWMINIMIZED});
  record.shortcut.Succeed(link);
  app::log::Write("install", L"Desktop shortcut made: " + link + L" -> " + target);
}
