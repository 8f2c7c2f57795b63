#include "app/controls.h"

#include <algorithm>

namespace app {

std::wstring GetText(HWND control) {
  const int n = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), n + 1);
  text.resize(static_cast<size_t>(got));
  return text;
}

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

bool IsEnabled(HWND control) { return IsWindowEnabled(control) != FALSE; }
void SetEnabled(HWND control, bool enabled) { EnableWindow(control, enabled ? TRUE : FALSE); }

bool IsShown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
void SetShown(HWND control, bool shown) { ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE); }

void MemoClear(HWND memo) { SetWindowTextW(memo, L""); }

void MemoAdd(HWND memo, const std::wstring& line) {
  const int length = GetWindowTextLengthW(memo);
  const std::wstring text = length > 0 ? L"\r\n" + line : line;
  SendMessageW(memo, EM_SETSEL, length, length);
  SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void MemoSetLines(HWND memo, const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? L"\r\n" : L"") + lines[i];
  if (GetText(memo) == text) return;
  SetText(memo, text);
  // As lines added one by one leave it: the caret and the view at the end.
  const auto end = static_cast<WPARAM>(text.size());
  SendMessageW(memo, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(memo, EM_SCROLLCARET, 0, 0);
}

std::vector<std::wstring> MemoLines(HWND memo) {
  std::vector<std::wstring> lines;
  const std::wstring text = GetText(memo);
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L"\r\n", start);
    lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 2;
  }
  return lines;
}

int Scale(int value96, UINT dpi) { return MulDiv(value96, static_cast<int>(dpi), 96); }

UINT WindowDpi(HWND wnd) {
  // GetDpiForWindow exists from Windows 10 1607; look it up so the exe still starts on older systems.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi && wnd) {
    const UINT dpi = get_dpi(wnd);
    if (dpi) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

Layout::~Layout() {
  for (auto& f : fonts_) DeleteObject(f.font);
}

void Layout::Add(HWND control, RECT rect96, FontSpec font, Fit fit) {
  placed_.push_back({control, GetParent(control), rect96, font, fit});
}

HFONT Layout::Font(FontSpec wanted) {
  for (auto& f : fonts_)
    if (f.face == wanted.face && f.pixels == wanted.pixels && f.bold == wanted.bold && f.dpi == dpi_) return f.font;
  HFONT font = CreateFontW(-Scale(wanted.pixels, dpi_), 0, 0, 0, wanted.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, wanted.face);
  fonts_.push_back({wanted.face, wanted.pixels, wanted.bold, dpi_, font});
  return font;
}

int MeasureText(HWND control, HFONT font, const std::wstring& text, int width, int* needed_width) {
  // The flags a static control draws SS_LEFT text with.
  UINT flags = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_LEFT;
  if (GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX) flags |= DT_NOPREFIX;
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  if (needed_width) *needed_width = r.right - r.left;
  return r.bottom - r.top;
}

int Layout::TextHeight(const Placed& label, int width) {
  return MeasureText(label.control, Font(label.font), GetText(label.control), width);
}

void Layout::Apply(UINT dpi) {
  dpi_ = dpi;
  for (auto& p : placed_) SendMessageW(p.control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(p.font)), FALSE);
  Place();
  // Fonts made for another DPI are no longer used by any control.
  for (auto it = fonts_.begin(); it != fonts_.end();) {
    if (it->dpi != dpi) {
      DeleteObject(it->font);
      it = fonts_.erase(it);
    } else {
      ++it;
    }
  }
}

void Layout::Place() {
  const size_t n = placed_.size();
  std::vector<RECT> rects(n);
  std::vector<int> grown(n, 0), moved(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const RECT& d = placed_[i].rect;
    rects[i] = {Scale(d.left, dpi_), Scale(d.top, dpi_), Scale(d.right, dpi_), Scale(d.bottom, dpi_)};
  }
  for (size_t i = 0; i < n; ++i) {
    if (placed_[i].fit != Fit::kText) continue;
    const int height = rects[i].bottom - rects[i].top;
    grown[i] = std::max<int>(0, TextHeight(placed_[i], rects[i].right - rects[i].left) - height);
    if (grown[i] == 0) continue;
    for (size_t j = 0; j < n; ++j)
      if (j != i && placed_[j].parent == placed_[i].parent && rects[j].top >= rects[i].bottom) moved[j] += grown[i];
  }
  // The window grows when content that moved or grew no longer fits its stretching parent.
  extra_height_ = 0;
  for (size_t j = 0; j < n; ++j) {
    if (grown[j] == 0 && moved[j] == 0) continue;
    for (size_t k = 0; k < n; ++k) {
      if (placed_[k].control != placed_[j].parent || placed_[k].fit != Fit::kStretch) continue;
      const int bottom = rects[j].bottom + moved[j] + grown[j] + Scale(kBottomMargin, dpi_);
      extra_height_ = std::max<int>(extra_height_, bottom - (rects[k].bottom - rects[k].top));
    }
  }
  HDWP batch = BeginDeferWindowPos(static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) {
    RECT r = rects[i];
    OffsetRect(&r, 0, moved[i]);
    r.bottom += grown[i];
    if (placed_[i].fit == Fit::kStretch) r.bottom += extra_height_;
    if (placed_[i].fit == Fit::kFollowBottom) OffsetRect(&r, 0, extra_height_);
    if (batch)
      batch = DeferWindowPos(batch, placed_[i].control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (batch) EndDeferWindowPos(batch);
}

int RadioGroup::ItemIndex() const {
  for (size_t i = 0; i < items.size(); ++i)
    if (SendMessageW(items[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
  return -1;
}

void RadioGroup::SetItemIndex(int index) {
  for (size_t i = 0; i < items.size(); ++i)
    SendMessageW(items[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckGroup::Checked(int index) const {
  return SendMessageW(items.at(static_cast<size_t>(index)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckGroup::SetChecked(int index, bool checked) {
  SendMessageW(items.at(static_cast<size_t>(index)), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace app
