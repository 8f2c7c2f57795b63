#include "app/app.h"

#include "base/callbacks.h"
#include "base/log.h"
#include "rules/text_rules.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cwctype>
#include <vector>

namespace app {
namespace {

UserAnswers* g_answers = nullptr;
bool g_terminated = false;
bool g_quiet = false;
bool g_no_boxes = false;
HWND g_main_window = nullptr;
HWND g_default_root = nullptr;
HWND g_default_button = nullptr;

// Enter in the wizard presses its default button, unless a button has the focus (Enter presses that one).
bool PressDefaultButton(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN || !g_default_root) return false;
  if (GetAncestor(msg.hwnd, GA_ROOT) != g_default_root) return false;
  HWND focus = GetFocus();
  wchar_t cls[16] = {};
  if (focus) GetClassNameW(focus, cls, 16);
  if (rules::EqualsNoCase(cls, L"Button")) {
    const LONG type = GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
      SendMessageW(focus, BM_CLICK, 0, 0);
      return true;
    }
  }
  if (IsWindowEnabled(g_default_button) && IsWindowVisible(g_default_button)) SendMessageW(g_default_button, BM_CLICK, 0, 0);
  return true;
}

// The real dialogs.
class SystemAnswers : public UserAnswers {
 public:
  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override {
    if (g_no_boxes) {
      const UINT buttons = flags & MB_TYPEMASK;
      log::Write("wizard", L"Not shown: nobody is there to answer; taken as the first button");
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    }
    log::Write("wizard", L"Shown on screen");
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
  }

  std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& instruction, UINT flags) override {
    if (g_no_boxes) return std::nullopt;
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = instruction.c_str();
    info.ulFlags = flags;
    info.lpfn = &CentreOnOwnerMonitor;
    info.lParam = reinterpret_cast<LPARAM>(owner);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::nullopt;
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    const bool ok = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    CoTaskMemFree(chosen);
    if (!ok) return std::nullopt;
    return std::wstring(path.data());
  }

  std::optional<std::wstring> OpenFile(HWND owner, const std::wstring& filter) override {
    if (g_no_boxes) return std::nullopt;
    // "Name (*.x)|*.x" becomes the dialog's double-NUL-ended list.
    std::wstring list = filter;
    for (auto& c : list)
      if (c == L'|') c = L'\0';
    list.push_back(L'\0');
    list.push_back(L'\0');
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = list.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return std::nullopt;
    return std::wstring(file.data());
  }

 private:
  // The folder browser opens centred on the monitor that shows its owner.
  static int CALLBACK CentreOnOwnerMonitor(HWND dialog, UINT message, LPARAM, LPARAM data) {
    CallbackBoundary("browse.callback", [&] { CentreDialog(dialog, message, data); });
    return 0;
  }
  static void CentreDialog(HWND dialog, UINT message, LPARAM data) {
    if (message != BFFM_INITIALIZED) return;
    HWND owner = reinterpret_cast<HWND>(data);
    MONITORINFO mi{sizeof mi};
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST), &mi)) return;
    RECT r;
    GetWindowRect(dialog, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const RECT& work = mi.rcWork;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
};

SystemAnswers g_system_answers;

const wchar_t* AnswerName(int answer) {
  switch (answer) {
    case IDOK: return L"OK";
    case IDCANCEL: return L"İptal";
    case IDYES: return L"Evet";
    case IDNO: return L"Hayır";
    default: return L"?";
  }
}

// Every question the program puts, and its answer, goes into the log here and only here, whoever answers.
class LoggedAnswers : public UserAnswers {
 public:
  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override {
    log::Write("wizard", L"Message box [" + caption + L"]: " + text);
    const int answer = Target().MessageBox(owner, text, caption, flags);
    log::Write("wizard", L"Message box answered: " + std::wstring(AnswerName(answer)));
    return answer;
  }
  int Ask(Question question, HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override {
    log::Write("wizard", L"Message box [" + caption + L"]: " + text);
    const int answer = Target().Ask(question, owner, text, caption, flags);
    log::Write("wizard", L"Message box answered: " + std::wstring(AnswerName(answer)));
    return answer;
  }
  std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& instruction, UINT flags) override {
    log::Write("wizard", L"Folder browser: " + instruction);
    auto chosen = Target().BrowseForFolder(owner, instruction, flags);
    log::Write("wizard", L"Folder browser answered: " + (chosen ? *chosen : std::wstring(L"(cancelled)")));
    return chosen;
  }
  std::optional<std::wstring> OpenFile(HWND owner, const std::wstring& filter) override {
    log::Write("wizard", L"Open-file dialog: " + filter);
    auto chosen = Target().OpenFile(owner, filter);
    log::Write("wizard", L"Open-file dialog answered: " + (chosen ? *chosen : std::wstring(L"(cancelled)")));
    return chosen;
  }

 private:
  static UserAnswers& Target() { return g_answers ? *g_answers : g_system_answers; }
};

LoggedAnswers g_logged_answers;

// A window, dialog or thread callback that fails shows its failure in the error box, like a handler.
[[maybe_unused]] const bool g_callback_box_set = (SetCallbackFailureBox(&ShowErrorBox), true);

HWND OwnerForBoxes() {
  HWND active = GetActiveWindow();
  return active ? active : g_main_window;
}

}  // namespace

std::wstring TitleFromExeName(const std::wstring& file_name) {
  std::wstring title = file_name.substr(0, file_name.find(L'.'));
  for (size_t i = 1; i < title.size(); ++i) title[i] = static_cast<wchar_t>(std::towlower(title[i]));
  return title;
}

std::wstring Title() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), n);
  return TitleFromExeName(path.substr(path.find_last_of(L"\\/") + 1));
}

void SetUserAnswers(UserAnswers* answers) { g_answers = answers; }

UserAnswers& Answers() { return g_logged_answers; }

int MessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) {
  return Answers().MessageBox(OwnerForBoxes(), text, caption, flags);
}

int Ask(Question question, const std::wstring& text, const std::wstring& caption, UINT flags) {
  return Answers().Ask(question, OwnerForBoxes(), text, caption, flags);
}

void ShowMessage(const std::wstring& text) { MessageBox(text, Title(), MB_OK); }

void ShowErrorBox(const std::wstring& text) { MessageBox(text, Title(), MB_OK | MB_ICONSTOP); }

void ShowCurrentException() { ShowErrorBox(WithFullStop(CurrentExceptionMessage())); }

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      g_terminated = true;
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool Terminated() { return g_terminated; }

void Terminate() {
  if (!g_terminated) PostQuitMessage(0);
  g_terminated = true;
}

int Run() {
  MSG msg;
  while (!g_terminated) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (!HandleDialogKeys(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  g_terminated = true;
  return 0;
}

void RunModal(HWND owner, const bool* done) {
  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  if (owner) EnableWindow(owner, FALSE);
  MSG msg;
  while (!*done && !g_terminated) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      g_terminated = true;
      PostQuitMessage(0);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (owner && owner_was_enabled) EnableWindow(owner, TRUE);
}

bool HandleDialogKeys(MSG& msg) {
  if (PressDefaultButton(msg)) return true;
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  return root && IsDialogMessageW(root, &msg);
}

void SetDefaultButton(HWND root, HWND button) {
  g_default_root = root;
  g_default_button = button;
}

bool Quiet() { return g_quiet; }
void SetQuiet(bool quiet) { g_quiet = quiet; }
void SetNoBoxes(bool no_boxes) { g_no_boxes = no_boxes; }

HWND MainWindow() { return g_main_window; }
void SetMainWindow(HWND wnd) { g_main_window = wnd; }

}  // namespace app
