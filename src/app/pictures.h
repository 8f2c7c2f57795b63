#pragma once
// PNG pictures from the exe's resources, decoded (rules/png_reader) and scaled here.
#include <windows.h>

#include <commctrl.h>

namespace app {

// A 32-bit premultiplied DIB of the PNG resource scaled to width x height; nullptr on failure.
// With disabled, the picture is drawn grey and half transparent (a button's disabled state).
HBITMAP LoadPngBitmap(int resource_id, int width, int height, bool disabled = false);

// An image list for BCM_SETIMAGELIST: the six button states, the disabled one greyed.
HIMAGELIST MakeButtonImageList(int resource_id, int size);

}  // namespace app
