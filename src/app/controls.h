#pragma once
// Thin wrappers over the standard controls and the DPI-aware layout of a window's controls.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace app {

std::wstring GetText(HWND control);
void SetText(HWND control, const std::wstring& text);
bool IsEnabled(HWND control);
void SetEnabled(HWND control, bool enabled);
bool IsShown(HWND control);  // the control's own visible flag, whatever its parents show
void SetShown(HWND control, bool shown);

// Multi-line edit used as a memo: lines separated by CR LF, the last line without one.
void MemoClear(HWND memo);
void MemoAdd(HWND memo, const std::wstring& line);
std::vector<std::wstring> MemoLines(HWND memo);

struct FontSpec {
  const wchar_t* face;
  int pixels;  // cell height at 96 DPI
  bool bold = false;
};

// Controls placed in 96-DPI units; Apply moves them and sets their fonts for the window's DPI.
class Layout {
 public:
  ~Layout();
  void Add(HWND control, RECT rect96, FontSpec font);
  void Apply(UINT dpi);
  UINT Dpi() const { return dpi_; }
  HFONT Font(FontSpec wanted);  // for the current DPI, owned by the layout

 private:
  struct Placed {
    HWND control;
    RECT rect;
    FontSpec font;
  };
  struct CachedFont {
    std::wstring face;
    int pixels;
    bool bold;
    UINT dpi;
    HFONT font;
  };
  std::vector<Placed> placed_;
  std::vector<CachedFont> fonts_;
  UINT dpi_ = 96;
};

int Scale(int value96, UINT dpi);
UINT WindowDpi(HWND wnd);

// A group box with radio buttons in columns; items are children of the group box's parent.
class RadioGroup {
 public:
  HWND box = nullptr;
  std::vector<HWND> items;
  int ItemIndex() const;
  void SetItemIndex(int index);
};

// A group box with check boxes in columns.
class CheckGroup {
 public:
  HWND box = nullptr;
  std::vector<HWND> items;
  int Count() const { return static_cast<int>(items.size()); }
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
};

}  // namespace app
