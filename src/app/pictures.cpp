#include "app/pictures.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rules/png_reader.h"

namespace app {
namespace {

// Premultiplied pixels: grey from the colour channels, then halve everything (alpha included).
void Grey(BYTE* px, int count) {
  for (int i = 0; i < count; ++i, px += 4) {
    const BYTE grey = static_cast<BYTE>((px[0] * 11 + px[1] * 59 + px[2] * 30) / 100);
    px[0] = px[1] = px[2] = static_cast<BYTE>(grey / 2);
    px[3] = static_cast<BYTE>(px[3] / 2);
  }
}

// A greyed copy of a 32-bit top-down DIB section.
HBITMAP GreyedCopy(HBITMAP source) {
  DIBSECTION dib{};
  if (GetObjectW(source, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32) return nullptr;
  const int width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!copy) return nullptr;
  memcpy(pixels, dib.dsBm.bmBits, static_cast<size_t>(width) * height * 4);
  Grey(static_cast<BYTE*>(pixels), width * height);
  return copy;
}

// Premultiplied BGRA from the picture's RGBA, scaled to width x height (bilinear, centres aligned).
void ScaleInto(const png::Image& image, int width, int height, BYTE* out) {
  std::vector<BYTE> source(image.rgba.size());
  for (size_t i = 0; i < source.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    source[i] = static_cast<BYTE>((image.rgba[i + 2] * a + 127) / 255);
    source[i + 1] = static_cast<BYTE>((image.rgba[i + 1] * a + 127) / 255);
    source[i + 2] = static_cast<BYTE>((image.rgba[i] * a + 127) / 255);
    source[i + 3] = static_cast<BYTE>(a);
  }
  // Fixed point, 8 fractional bits: where a target pixel's centre falls in the source.
  auto position = [](int target, int target_size, int source_size, int& first, int& weight) {
    const int at = std::max(0, ((2 * target + 1) * source_size * 256 / target_size - 256) / 2);
    first = std::min(at >> 8, source_size - 1);
    weight = first + 1 < source_size ? (at & 255) : 0;
  };
  const int sw = image.width, sh = image.height;
  for (int y = 0; y < height; ++y) {
    int y0, wy;
    position(y, height, sh, y0, wy);
    const BYTE* row0 = source.data() + static_cast<size_t>(y0) * sw * 4;
    const BYTE* row1 = wy ? row0 + static_cast<size_t>(sw) * 4 : row0;
    for (int x = 0; x < width; ++x, out += 4) {
      int x0, wx;
      position(x, width, sw, x0, wx);
      const int x1 = wx ? x0 + 1 : x0;
      for (int c = 0; c < 4; ++c) {
        const int top = row0[x0 * 4 + c] * (256 - wx) + row0[x1 * 4 + c] * wx;
        const int bottom = row1[x0 * 4 + c] * (256 - wx) + row1[x1 * 4 + c] * wx;
        out[c] = static_cast<BYTE>((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
  }
}

}  // namespace

HBITMAP LoadPngBitmap(int resource_id, int width, int height, bool disabled) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource_id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found || width <= 0 || height <= 0) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!bytes || !size) return nullptr;
  const auto image = png::Read({static_cast<const uint8_t*>(bytes), size});
  if (!image) return nullptr;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) return nullptr;
  ScaleInto(*image, width, height, static_cast<BYTE*>(pixels));
  if (disabled) Grey(static_cast<BYTE*>(pixels), width * height);
  return bitmap;
}

HIMAGELIST MakeButtonImageList(int resource_id, int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, 6, 0);
  if (!list) return nullptr;
  HBITMAP normal = LoadPngBitmap(resource_id, size, size, false);
  HBITMAP greyed = normal ? GreyedCopy(normal) : nullptr;
  if (!normal || !greyed) {
    if (normal) DeleteObject(normal);
    if (greyed) DeleteObject(greyed);
    ImageList_Destroy(list);
    return nullptr;
  }
  // States in order: normal, hot, pressed, disabled, defaulted, stylus-hot.
  for (int state = 1; state <= 6; ++state) ImageList_Add(list, state == 4 ? greyed : normal, nullptr);
  DeleteObject(normal);
  DeleteObject(greyed);
  return list;
}

}  // namespace app
