#include "support/answers_support.h"

int ScriptedAnswers::MessageBox(HWND, const std::wstring& text, const std::wstring& caption, UINT flags) {
  boxes.push_back({text, caption, flags});
  if (on_box) on_box(boxes.back());
  if (box_answers.empty()) {
    const UINT buttons = flags & MB_TYPEMASK;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
  }
  const int answer = box_answers.front();
  box_answers.pop_front();
  return answer;
}

std::optional<std::wstring> ScriptedAnswers::BrowseForFolder(HWND, const std::wstring& instruction, UINT flags) {
  folder_instructions.push_back(instruction);
  folder_flags.push_back(flags);
  if (folder_answers.empty()) return std::nullopt;
  auto answer = folder_answers.front();
  folder_answers.pop_front();
  return answer;
}

std::optional<std::wstring> ScriptedAnswers::OpenFile(HWND, const std::wstring& filter) {
  file_filters.push_back(filter);
  if (file_answers.empty()) return std::nullopt;
  auto answer = file_answers.front();
  file_answers.pop_front();
  return answer;
}
