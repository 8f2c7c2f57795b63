// Every text of the wizard shows whole at the usual display scalings: each visible label, button, check box,
// radio button and group caption is measured here in its own font, and must fit its control, lie inside
// every parent and not be covered by a sibling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "support/wizard_support.h"

namespace {

using WizardLayout = WizardTest;

std::wstring ClassOf(HWND wnd) {
  wchar_t name[32] = {};
  GetClassNameW(wnd, name, 32);
  return name;
}

RECT ScreenRect(HWND wnd) {
  RECT r;
  GetWindowRect(wnd, &r);
  return r;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool IsGroupBox(HWND wnd) {
  return ClassOf(wnd) == L"Button" && (GetWindowLongW(wnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The text's extent in the control's own font: word-wrapped to width, or on one line when width is 0.
SIZE Measure(HWND control, int width, UINT flags) {
  const std::wstring text = app::GetText(control);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | flags);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {r.right - r.left, r.bottom - r.top};
}

// What is wrong with how control shows its text at dpi; empty when it shows whole.
std::string Problem(HWND control, UINT dpi) {
  auto px = [dpi](int at96) { return app::Scale(at96, dpi); };
  RECT client;
  GetClientRect(control, &client);
  const std::wstring cls = ClassOf(control);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  SIZE need{}, room{client.right, client.bottom};
  if (cls == L"Static") {
    need = Measure(control, client.right, DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
  } else if (cls == L"Button") {
    need = Measure(control, 0, DT_SINGLELINE);
    switch (style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        // The picture with its margins, and the button's frame.
        need.cx += px(16 + 4 + 2) + px(8);
        need.cy += px(4);
        break;
      case BS_AUTOCHECKBOX:
      case BS_AUTORADIOBUTTON:
        need.cx += px(18);  // the box or circle and the gap after it
        break;
      case BS_GROUPBOX:
        need.cx += px(16);  // the caption sits in the frame, indented
        room.cy = need.cy;  // only its caption line is the box's text
        break;
      default:
        return {};
    }
  } else {
    return {};
  }
  std::string problem;
  if (need.cx > room.cx || need.cy > room.cy)
    problem = "needs " + std::to_string(need.cx) + "x" + std::to_string(need.cy) + ", has " + std::to_string(room.cx) +
              "x" + std::to_string(room.cy) + "; ";
  // Inside every parent, up to the window's client area.
  const RECT own = ScreenRect(control);
  for (HWND parent = GetParent(control); parent; parent = GetParent(parent)) {
    RECT area;
    GetClientRect(parent, &area);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
    if (!Inside(own, area)) problem += "cut off by a parent; ";
  }
  // Covered by no sibling; a group box holds its own items.
  for (HWND other = GetWindow(GetParent(control), GW_CHILD); other; other = GetWindow(other, GW_HWNDNEXT)) {
    if (other == control || !IsWindowVisible(other)) continue;
    const RECT theirs = ScreenRect(other);
    if ((IsGroupBox(other) && Inside(own, theirs)) || (IsGroupBox(control) && Inside(theirs, own))) continue;
    RECT overlap;
    if (IntersectRect(&overlap, &own, &theirs))
      problem += "overlaps \"" + app::WideToUtf8(app::GetText(other)) + "\"; ";
  }
  return problem;
}

void SetDpi(Tfrmsetup& w, UINT dpi) {
  RECT r;
  GetWindowRect(w.Handle(), &r);
  RECT suggested{r.left, r.top, r.left + app::Scale(r.right - r.left, dpi), r.top + app::Scale(r.bottom - r.top, dpi)};
  SendMessageW(w.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace

TEST_F(WizardLayout, EveryTextShowsWholeAtEveryScale) {
  Tfrmsetup& w = *wizard;
  // Texts that only some runs show: the warning of a machine without a drive that qualifies, and the
  // longest SQL Server version name.
  w.ProposeInstallTarget();
  ASSERT_TRUE(app::IsShown(w.lbluyari));
  app::SetText(w.lblattachdbversion, L"SQL Server 2008 R2 yapısı");
  app::SetShown(w.btngeri, true);
  for (const UINT dpi : {96u, 120u, 144u, 168u, 192u}) {
    SetDpi(w, dpi);
    for (int page = 0; page < Tfrmsetup::kPageCount; ++page) {
      w.SetActivePageIndex(page);
      std::vector<HWND> controls;
      for (HWND parent : {w.TabSheets[static_cast<size_t>(page)], w.button_bar})
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
          if (IsWindowVisible(c)) controls.push_back(c);
      ASSERT_FALSE(controls.empty());
      for (HWND c : controls) {
        const std::string problem = Problem(c, dpi);
        EXPECT_EQ(problem, "") << "at " << dpi * 100 / 96 << " %, page " << page << ": \""
                               << app::WideToUtf8(app::GetText(c)) << "\"";
      }
    }
  }
}

// Where every text fits the design, the design is kept to the pixel: the scaled rectangles, the window's size.
TEST_F(WizardLayout, TextsThatFitKeepTheDesign) {
  Tfrmsetup& w = *wizard;
  for (const UINT dpi : {96u, 144u, 192u}) {
    SetDpi(w, dpi);
    auto px = [dpi](int at96) { return app::Scale(at96, dpi); };
    // Titles and one-line texts with no grown label above them stay as designed, relative to their page.
    const std::pair<HWND, RECT> fixed[] = {{w.requirements_title, {10, 6, 390, 32}},
                                           {w.installing_title, {10, 6, 390, 32}},
                                           {w.finished_text, {10, 170, 392, 206}},
                                           {w.database_name_label, {10, 208, 200, 222}}};
    for (const auto& [label, design] : fixed) {
      RECT r = ScreenRect(label);
      MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&r), 2);
      EXPECT_EQ(r.left, px(design.left));
      EXPECT_EQ(r.top, px(design.top));
      EXPECT_EQ(r.right, px(design.right));
      EXPECT_EQ(r.bottom, px(design.bottom)) << app::WideToUtf8(app::GetText(label)) << " at " << dpi;
    }
    RECT client;
    GetClientRect(w.Handle(), &client);
    EXPECT_EQ(client.right, px(604));
    EXPECT_GE(client.bottom, px(454));
    // The bar stays at the bottom, the pages and the picture column fill the rest.
    RECT bar = ScreenRect(w.button_bar), pages = ScreenRect(w.pcmain), column = ScreenRect(w.side_image);
    MapWindowPoints(nullptr, w.Handle(), reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.bottom - bar.top, px(454) - px(413));
    EXPECT_EQ(pages.bottom - pages.top, bar.top);
    EXPECT_EQ(column.bottom - column.top, bar.top);
  }
}

// A window made at a scale where a page made after the first paint needs more room than the design: the
// window, the pages, the picture column and the bar follow once that page exists.
TEST_F(WizardLayout, PagesMadeAfterTheFirstPaintGrowTheWindow) {
  wizard = std::make_unique<Tfrmsetup>();
  wizard->Create();
  SetDpi(*wizard, 144);
  wizard->Show();
  Tfrmsetup& w = *wizard;
  RECT client, bar = ScreenRect(w.button_bar), pages = ScreenRect(w.pcmain), column = ScreenRect(w.side_image),
               panel = ScreenRect(w.side_column);
  GetClientRect(w.Handle(), &client);
  MapWindowPoints(nullptr, w.Handle(), reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(pages.bottom - pages.top, bar.top);
  EXPECT_EQ(panel.bottom - panel.top, bar.top);
  EXPECT_EQ(column.bottom - column.top, bar.top);
  // The side picture is made at the column's new size.
  BITMAP picture{};
  GetObjectW(reinterpret_cast<HBITMAP>(GetWindowLongPtrW(w.side_image, GWLP_USERDATA)), sizeof picture, &picture);
  EXPECT_EQ(picture.bmHeight, bar.top);
  w.SetActivePageIndex(1);
  for (HWND c = GetWindow(w.TabSheets[1], GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    EXPECT_EQ(Problem(c, 144), "") << app::WideToUtf8(app::GetText(c));
}
