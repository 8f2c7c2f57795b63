#pragma once
// Scripted answers for the modal dialogs, recording what the program asked.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

struct AskedBox {
  std::wstring text;
  std::wstring caption;
  UINT flags;
};

class ScriptedAnswers : public app::UserAnswers {
 public:
  ScriptedAnswers() { app::SetUserAnswers(this); }
  ~ScriptedAnswers() override { app::SetUserAnswers(nullptr); }

  // Answers given in order; when none is left a box is answered with its first button (IDOK / IDYES).
  std::deque<int> box_answers;
  std::deque<std::optional<std::wstring>> folder_answers;
  std::deque<std::optional<std::wstring>> file_answers;
  // Runs while a box is "open" (the program is inside the modal call), e.g. to look at the windows.
  std::function<void(const AskedBox&)> on_box;

  std::vector<AskedBox> boxes;
  std::vector<std::wstring> folder_instructions;
  std::vector<UINT> folder_flags;
  std::vector<std::wstring> file_filters;

  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) override;
  std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& instruction, UINT flags) override;
  std::optional<std::wstring> OpenFile(HWND owner, const std::wstring& filter) override;
};
