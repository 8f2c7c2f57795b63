#include "app/pictures.h"

#include <commctrl.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

namespace app {
namespace {

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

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

// One imaging factory for the program's lifetime (it is free-threaded and cheap to keep).
IWICImagingFactory* Factory() {
  static IWICImagingFactory* factory = nullptr;
  if (!factory &&
      FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
    factory = nullptr;
  return factory;
}

}  // namespace

HBITMAP LoadPngBitmap(int resource_id, int width, int height, bool disabled) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource_id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (!bytes || !size) return nullptr;

  IWICImagingFactory* factory = Factory();
  if (!factory) return nullptr;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapScaler> scaler;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateBitmapScaler(&scaler)) ||
      FAILED(scaler->Initialize(frame.p, static_cast<UINT>(width), static_cast<UINT>(height),
                                WICBitmapInterpolationModeFant)) ||
      FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(scaler.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;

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
  const UINT stride = static_cast<UINT>(width) * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height), static_cast<BYTE*>(pixels)))) {
    DeleteObject(bitmap);
    return nullptr;
  }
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
