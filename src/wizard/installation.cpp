// The installation run: queue, one step per timer tick, the companion tool's request/response files.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/app.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/shell_link.h"
#include "rules/install_rules.h"
#include "wizard/installation_limits.h"
#include "wizard/setup_window.h"

namespace wizard {
namespace {
std::chrono::milliseconds g_wait_limit = kDefaultInstallWaitLimit;
}  // namespace

void SetInstallWaitLimit(std::chrono::milliseconds limit) { g_wait_limit = limit; }
std::chrono::milliseconds InstallWaitLimit() { return g_wait_limit; }

}  // namespace wizard

namespace {

constexpr wchar_t kShortcutName[] = L"Velmora Aile Hekimliği Bilgi Sistemi.lnk";
constexpr size_t kQueueSize = 10;

// The wait for the current queue entry. One wizard runs at a time; a run start clears it, and an owner
// or entry other than the recorded one starts a new wait.
struct ComponentWait {
  const Tfrmsetup* owner = nullptr;
  int level = 0;
  ULONGLONG started_ms = 0;        // when the tool was launched (or the wait was first seen)
  ULONGLONG next_question_ms = 0;  // elapsed time at which the user is asked (again)
};
ComponentWait g_wait;

ULONGLONG LimitMs() {
  const auto limit = wizard::InstallWaitLimit().count();
  return limit > 0 ? static_cast<ULONGLONG>(limit) : 0;
}

void StartWait(const Tfrmsetup* owner, int level) {
  g_wait = {owner, level, GetTickCount64(), LimitMs()};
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

void ShowWaitingLine(HWND memo, const std::wstring& name, const std::wstring& line) {
  RemoveWaitingLine(memo, name);
  app::MemoAdd(memo, line);
}

bool ValidLevel(int level) { return level >= 1 && level <= static_cast<int>(kQueueSize); }

}  // namespace

void Tfrmsetup::BuildInstallQueue() {
  for (auto& entry : loadprogram) entry.clear();
  size_t next = 1;
  const int items = std::min<int>(chkgrp.Count(), static_cast<int>(rules::ComponentNames.size()));
  for (int i = 0; i < items; ++i) {
    if (chkgrp.Checked(i)) loadprogram[next++] = std::wstring(rules::ComponentNames[static_cast<size_t>(i)]);
  }
}

void Tfrmsetup::StartInstallRun() {
  if (loadprogram[1].empty()) return;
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
      throw app::Error(L"\"" + file + L"\" dosyası silinemedi; bu dosyayı kullanan programı kapatıp yeniden deneyiniz");
    }
  }
  level = 1;
  g_wait = {};
  app::SetEnabled(btngeri, false);
  app::SetEnabled(btnileri, false);
  tmrload.SetEnabled(true);
}

void Tfrmsetup::tmrloadTimer(void*) {
  if (!ValidLevel(level)) return;
  const std::wstring name = loadprogram[static_cast<size_t>(level)];
  if (name.empty()) return;
  // An error of this tick is shown with the timer held, so that no further tick (and no further error
  // box) comes while the box is open; the next tick tries the same step again.
  try {
    const std::wstring request = RequestFile(name);
    const std::wstring response = ResponseFile(name);
    const bool answered = platform::FileExists(response);

    if (!answered && !platform::FileExists(request)) {
      platform::WriteFileBytes(request, "");
      const std::wstring preparing = StatusLine(name, 0);
      if (LastLine(edprogramloadlist) != preparing) app::MemoAdd(edprogramloadlist, preparing);
      const auto arguments = rules::ArgumentsForComponent(name, app::GetText(edloadpath), winbit);
      try {
        RunComponentSetup(name, arguments.folder, arguments.extra);
      } catch (...) {
        // Without its request file the step is taken again on the next tick.
        platform::DeleteFileIfExists(request);
        throw;
      }
      StartWait(this, level);
      return;
    }

    bool failed = false;
    if (!answered) {
      if (g_wait.owner != this || g_wait.level != level) StartWait(this, level);
      const ULONGLONG elapsed = GetTickCount64() - g_wait.started_ms;
      ShowWaitingLine(edprogramloadlist, name, rules::WaitingLine(name, (elapsed + 500) / 1000));
      if (elapsed < g_wait.next_question_ms) return;
      tmrload.SetEnabled(false);
      const int answer =
          app::MessageBox(rules::WaitLimitQuestion(name, (elapsed + 500) / 1000), L"Uyarı", MB_YESNO | MB_ICONQUESTION);
      tmrload.SetEnabled(true);
      // An answer that came while the question was open is read on the next tick, whatever was chosen.
      if (answer == IDYES || platform::FileExists(response)) {
        g_wait.next_question_ms = GetTickCount64() - g_wait.started_ms + LimitMs();
        return;
      }
      failed = true;
    } else {
      const std::wstring text = rules::ResponseText(platform::ReadTextFile(response));
      RemoveWaitingLine(edprogramloadlist, name);
      if (rules::IsFailureResponse(text)) {
        tmrload.SetEnabled(false);
        if (app::MessageBox(text, L"Uyarı", MB_YESNO | MB_DEFBUTTON2) != IDYES) return;  // stopped for good
        tmrload.SetEnabled(true);
        failed = true;
      }
    }

    RemoveWaitingLine(edprogramloadlist, name);
    app::MemoAdd(edprogramloadlist, StatusLine(name, failed ? 3 : 2));
    ++level;
    if (ValidLevel(level) && !loadprogram[static_cast<size_t>(level)].empty()) return;

    app::MemoAdd(edprogramloadlist, std::wstring(rules::kRunFinishedLine));
    if (loadprogram[1] == rules::kMainProduct) {
      const std::wstring target = app::GetText(edloadpath);
      // A shortcut that cannot be made is reported; the run still ends and the user can go on.
      app::Guard([&] { CreateDesktopShortcut(target + L"\\Source\\VelmoraAHBS.exe", L"", target + L"\\Source\\"); });
    }
    app::SetEnabled(btnileri, true);
  } catch (...) {
    const bool was_running = tmrload.Enabled();
    tmrload.SetEnabled(false);
    app::ShowCurrentException();
    if (was_running) tmrload.SetEnabled(true);
  }
}

void Tfrmsetup::RunComponentSetup(const std::wstring& name, const std::wstring& folder, const std::wstring& extra) {
  if (name.empty()) return;
  // One level only; a folder that cannot be made is left to the tool to report.
  if (!platform::DirectoryExists(folder)) platform::CreateDir(folder);
  const bool main_new_user = rgkurulumturu.ItemIndex() == 0 && rgkulturu.ItemIndex() == 0;
  platform::LaunchTool(rules::ComponentCommandLine(name, folder, extra, main_new_user));
  app::MemoAdd(edprogramloadlist, StatusLine(name, 1));
}

void Tfrmsetup::CreateDesktopShortcut(const std::wstring& target, const std::wstring& arguments,
                                      const std::wstring& working_folder) {
  const std::wstring desktop = platform::UserDesktopFolder(hwnd_);
  platform::SaveShellLink(desktop + L"\\" + kShortcutName, {target, arguments, working_folder, SW_SHOWMINIMIZED});
}
