// The installation run: queue, one step per timer tick, the companion tool's request/response files.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/app.h"
#include "app/side_work.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/shell_link.h"
#include "rules/install_rules.h"
#include "wizard/setup_window.h"

namespace {

constexpr wchar_t kShortcutName[] = L"Velmora Aile Hekimliği Bilgi Sistemi.lnk";
constexpr size_t kQueueSize = 10;

ULONGLONG LimitMs(std::chrono::milliseconds limit) {
  return limit.count() > 0 ? static_cast<ULONGLONG>(limit.count()) : 0;
}

std::wstring RequestFile(const std::wstring& name) { return app::ProgramFolder() + name + L"istek.ini"; }
std::wstring ResponseFile(const std::wstring& name) { return app::ProgramFolder() + name + L"cevap.ini"; }

std::wstring StatusLine(const std::wstring& name, size_t message) {
  return name + L" " + std::wstring(rules::InstallMessages[message]);
}

std::wstring LastLine(HWND memo) {
  const std::wstring text = app::GetText(memo);
  const size_t end = text.rfind(L"\r\n");
  return end == std::wstring::npos ? text : text.substr(end + 2);
}

// Takes the component's waiting line off the end of the memo, where the waiting puts it.
void RemoveWaitingLine(HWND memo, const std::wstring& name) {
  const std::wstring text = app::GetText(memo);
  const size_t end = text.rfind(L"\r\n");
  const size_t start = end == std::wstring::npos ? 0 : end + 2;
  if (!rules::IsWaitingLine(std::wstring_view(text).substr(start), name)) return;
  const size_t cut = end == std::wstring::npos ? 0 : end;
  SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(cut), static_cast<LPARAM>(text.size()));
  SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

// Puts the waiting line at the end of the memo: an earlier one of the component is replaced in place, in
// one edit (each edit of the memo lays its text out anew, which is not free on a slow machine).
void ShowWaitingLine(HWND memo, const std::wstring& name, const std::wstring& line) {
  const std::wstring text = app::GetText(memo);
  const size_t end = text.rfind(L"\r\n");
  const size_t start = end == std::wstring::npos ? 0 : end + 2;
  if (!rules::IsWaitingLine(std::wstring_view(text).substr(start), name)) {
    app::MemoAdd(memo, line);
    return;
  }
  if (std::wstring_view(text).substr(start) == line) return;
  SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(text.size()));
  SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

bool ValidLevel(int level) { return level >= 1 && level <= static_cast<int>(kQueueSize); }

}  // namespace

void Tfrmsetup::BuildInstallQueue() {
  for (auto& entry : loadprogram) entry.clear();
  record.components.clear();
  size_t next = 1;
  const int items = std::min<int>(chkgrp.Count(), static_cast<int>(rules::ComponentNames.size()));
  for (int i = 0; i < items; ++i) {
    if (!chkgrp.Checked(i)) continue;
    loadprogram[next++] = std::wstring(rules::ComponentNames[static_cast<size_t>(i)]);
    record.components.push_back({loadprogram[next - 1], {}});
  }
}

void Tfrmsetup::StartInstallRun() {
  if (loadprogram[1].empty()) return;
  record.install_run.Reset();
  record.shortcut.Reset();
  for (auto& component : record.components) component.outcome.Reset();
  // A response left by an earlier run must never be taken as this run's answer.
  std::vector<std::wstring> stale;
  for (size_t i = 1; i <= kQueueSize && !loadprogram[i].empty(); ++i) {
    stale.push_back(RequestFile(loadprogram[i]));
    stale.push_back(ResponseFile(loadprogram[i]));
  }
  stale.push_back(RequestFile(std::wstring(rules::kMainProduct)));
  stale.push_back(ResponseFile(std::wstring(rules::kMainProduct)));
  for (const auto& file : stale) {
    if (!platform::DeleteFileIfExists(file)) {
      SetActivePageIndex(2);
      const std::wstring reason =
          L"\"" + file + L"\" dosyası silinemedi; bu dosyayı kullanan programı kapatıp yeniden deneyiniz";
      record.install_run.Fail(reason);
      throw velmora::Failure(reason);
    }
  }
  std::wstring queue;
  for (size_t i = 1; i <= kQueueSize && !loadprogram[i].empty(); ++i) queue += (i > 1 ? L", " : L"") + loadprogram[i];
  app::log::Write("install", L"Install run started; target " + record.install_folder + L"; queue: " + queue);
  level = 1;
  component_wait_ = {};
  app::SetEnabled(btngeri, false);
  app::SetEnabled(btnileri, false);
  tmrload.SetEnabled(true);
}

void Tfrmsetup::tmrloadTimer() {
  if (!ValidLevel(level) || tick_running_) return;
  const std::wstring name = loadprogram[static_cast<size_t>(level)];
  if (name.empty()) return;
  app::ComponentStep* step = record.Component(name);
  // The tick's file work and the tool's start run aside (the window keeps painting and answering); a
  // tick that comes meanwhile finds this one running and is passed over.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(tick_running_);
  // An error of this tick is shown with the timer held, so that no further tick (and no further error
  // box) comes while the box is open; the next tick tries the same step again.
  try {
    const std::wstring request = RequestFile(name);
    const std::wstring response = ResponseFile(name);
    bool answered = false, requested = false;
    app::RunAside([&] {
      answered = platform::FileExists(response);
      requested = answered || platform::FileExists(request);
    });

    if (!requested) {
      app::RunAside([&] { platform::WriteFileBytes(request, ""); });
      const std::wstring preparing = StatusLine(name, 0);
      if (LastLine(edprogramloadlist) != preparing) app::MemoAdd(edprogramloadlist, preparing);
      const auto arguments = rules::ArgumentsForComponent(name, record.install_folder, winbit);
      try {
        RunComponentSetup(name, arguments.folder, arguments.extra);
      } catch (...) {
        // Without its request file the step is taken again on the next tick.
        platform::DeleteFileIfExists(request);
        throw;
      }
      component_wait_ = {level, GetTickCount64(), LimitMs(InstallWaitLimit)};
      return;
    }

    bool failed = false;
    if (!answered) {
      if (component_wait_.level != level) component_wait_ = {level, GetTickCount64(), LimitMs(InstallWaitLimit)};
      const ULONGLONG elapsed = GetTickCount64() - component_wait_.started_ms;
      ShowWaitingLine(edprogramloadlist, name, rules::WaitingLine(name, (elapsed + 500) / 1000));
      if (elapsed < component_wait_.next_question_ms) return;
      app::log::Write("install", name + L": no answer after " + std::to_wstring((elapsed + 500) / 1000) + L" s");
      tmrload.SetEnabled(false);
      const int answer =
          app::MessageBox(rules::WaitLimitQuestion(name, (elapsed + 500) / 1000), L"Uyarı", MB_YESNO | MB_ICONQUESTION);
      tmrload.SetEnabled(true);
      // An answer that came while the question was open is read on the next tick, whatever was chosen.
      if (answer == IDYES || platform::FileExists(response)) {
        component_wait_.next_question_ms = GetTickCount64() - component_wait_.started_ms + LimitMs(InstallWaitLimit);
        app::log::Write("install", name + L": waiting on");
        return;
      }
      app::log::Write("install", name + L": given up waiting");
      if (step) step->outcome.Fail(L"no answer within " + std::to_wstring((elapsed + 500) / 1000) + L" s");
      failed = true;
    } else {
      std::wstring text;
      app::RunAside([&] { text = rules::ResponseText(platform::ReadTextFile(response)); });
      const ULONGLONG since = component_wait_.level == level ? GetTickCount64() - component_wait_.started_ms : 0;
      app::log::Write("install", name + L": answer after " + std::to_wstring((since + 500) / 1000) + L" s: " + text);
      RemoveWaitingLine(edprogramloadlist, name);
      if (rules::IsFailureResponse(text)) {
        // The component has failed before the question is put; the question is only whether to go on.
        if (step) step->outcome.Fail(L"the companion tool reported: " + text);
        tmrload.SetEnabled(false);
        if (app::MessageBox(text, L"Uyarı", MB_YESNO | MB_DEFBUTTON2) != IDYES) {
          app::log::Write("install", L"Install run stopped after the failure of " + name);
          record.install_run.Fail(L"stopped after the failure of " + name);
          return;  // stopped for good
        }
        tmrload.SetEnabled(true);
        failed = true;
      }
    }

    RemoveWaitingLine(edprogramloadlist, name);
    app::MemoAdd(edprogramloadlist, StatusLine(name, failed ? 3 : 2));
    app::log::Write("install", name + (failed ? L": failed" : L": installed"));
    if (step && !failed) step->outcome.Succeed();
    ++level;
    if (ValidLevel(level) && !loadprogram[static_cast<size_t>(level)].empty()) return;

    app::MemoAdd(edprogramloadlist, std::wstring(rules::kRunFinishedLine));
    app::log::Write("install", L"Install run finished");
    record.install_run.Succeed();
    if (loadprogram[1] == rules::kMainProduct) {
      const std::wstring target = record.install_folder;
      // A shortcut that cannot be made is reported; the run still ends and the user can go on.
      try {
        app::RunAside([&] { CreateDesktopShortcut(target + L"\\Source\\VelmoraAHBS.exe", L"", target + L"\\Source\\"); });
      } catch (...) {
        record.shortcut.Fail(app::CurrentExceptionMessage());
        app::ShowCurrentException();
      }
    }
    app::SetEnabled(btnileri, true);
  } catch (...) {
    record.install_run.Fail(app::CurrentExceptionMessage());
    const bool was_running = tmrload.Enabled();
    tmrload.SetEnabled(false);
    app::ShowCurrentException();
    if (was_running) tmrload.SetEnabled(true);
  }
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
    platform::LaunchTool(command);
  });
  app::MemoAdd(edprogramloadlist, StatusLine(name, 1));
}

void Tfrmsetup::CreateDesktopShortcut(const std::wstring& target, const std::wstring& arguments,
                                      const std::wstring& working_folder) {
  // An unattended run usually runs as SYSTEM or as an administrator who is not the clinic's user: its
  // shortcut goes on the desktop every user sees.
  const std::wstring desktop =
      record.unattended ? platform::CommonDesktopFolder(hwnd_) : platform::UserDesktopFolder(hwnd_);
  const std::wstring link = desktop + L"\\" + kShortcutName;
  platform::SaveShellLink(link, {target, arguments, working_folder, SW_SHOWMINIMIZED});
  record.shortcut.Succeed(link);
  app::log::Write("install", L"Desktop shortcut made: " + link + L" -> " + target);
}
