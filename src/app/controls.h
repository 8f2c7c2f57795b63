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
// The memo shows exactly these lines; the control is touched only when they changed (each edit lays the
// text out anew, which is not free on a slow machine).
void MemoSetLines(HWND memo, const std::vector<std::wstring>& lines);

struct FontSpec {
  const wchar_t* face;
  int pixels;  // cell height at 96 DPI
  bool bold = false;
};

// How a placed control's rectangle follows from its content and from the window.
enum class Fit {
  kFixed,        // the designed rectangle
  kText,         // a label: at least as tall as its text word-wrapped to its width, in its font at the DPI;
                 // what lies below it on its parent moves down by what it grows
  kStretch,      // a panel that runs to the bottom of the pages: it takes the window's extra height
  kFollowBottom  // a panel below the pages: it moves down by the window's extra height
};

// Controls placed in 96-DPI units; Apply moves them and sets their fonts for the window's DPI.
// Invariants after Place():
//   1. every kText label shows its whole text (it only ever grows, so a text that fits keeps the design);
//   2. a control below a grown label on the same parent keeps its distance to it;
//   3. content that moved keeps at least kBottomMargin to the bottom of a kStretch parent: the window grows
//      by ExtraHeight() instead, and kStretch / kFollowBottom panels take that height.
class Layout {
 public:
  static constexpr int kBottomMargin = 5;
  ~Layout();
  void Add(HWND control, RECT rect96, FontSpec font, Fit fit = Fit::kFixed);
  void Apply(UINT dpi);  // fonts for the DPI, then Place()
  void Place();          // positions from the designed rectangles and the measured texts
  UINT Dpi() const { return dpi_; }
  int ExtraHeight() const { return extra_height_; }  // in pixels at Dpi()
  HFONT Font(FontSpec wanted);  // for the current DPI, owned by the layout

 private:
  struct Placed {
    HWND control;
    HWND parent;
    RECT rect;
    FontSpec font;
    Fit fit;
  };
  struct CachedFont {
    std::wstring face;
    int pixels;
    bool bold;
    UINT dpi;
    HFONT font;
  };
  int TextHeight(const Placed& label, int width);
  std::vector<Placed> placed_;
  std::vector<CachedFont> fonts_;
  UINT dpi_ = 96;
  int extra_height_ = 0;
};

// The height of text word-wrapped to width as a static control shows it, in font; the width it needs
// (wider than width only when one word does not fit) goes to needed_width when given.
int MeasureText(HWND control, HFONT font, const std::wstring& text, int width, int* needed_width = nullptr);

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
